// Left-aligned text tables: each column as wide as its widest cell in display columns, columns
// separated by three spaces, the header in bold and the first column in cyan.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace terminal {

/// A table that rows are added to and then printed.
class Table {
 public:
  virtual ~Table() = default;
  /// Adds one row; a cell holding line feeds spreads over several printed lines.
  virtual void Add(std::vector<std::string> cells) = 0;
  /// Prints the header line (first call only) and the rows added since the last call.
  virtual void Print() = 0;

  /// Add with the cells as separate arguments: table.Add("ab", "Key1").
  template <class... Cells>
    requires(sizeof...(Cells) > 0)
  void Add(Cells&&... cells) {
    Add(std::vector<std::string>{std::string(std::forward<Cells>(cells))...});
  }
};

/// The table printer. Rows longer than the header are not expected; their extra cells are
/// printed unpadded.
class PrintableTable : public Table {
 public:
  PrintableTable(std::ostream& writer, std::vector<std::string> headers);

  using Table::Add;
  void Add(std::vector<std::string> cells) override;
  void Print() override;

 private:
  std::string cellText(std::size_t column, const std::string& value) const;
  void printRow(const std::vector<std::string>& row, bool header);

  std::ostream* writer_;
  std::vector<std::string> headers_;
  bool headerPrinted_ = false;
  std::vector<int> maxSizes_;
  std::vector<std::vector<std::string>> rows_;
};

/// A table on `writer` with `headers`; nothing printed yet.
PrintableTable NewTable(std::ostream& writer, std::vector<std::string> headers);

}  // namespace terminal

/*
 * Lays out text in columns whose widths are known only once the rows are collected. Add splits
 * cells into lines and buffers them as rows; nothing is written until Print, which measures the
 * buffered rows and the headers, then writes them. Widths and the header flag outlive a Print, so
 * a table can be printed in batches.
 */
#include "framework/ondrela/terminal/table.h"

#include <algorithm>

#include "framework/common/text/text.h"
#include "framework/ondrela/terminal/colors.h"
#include "framework/ondrela/terminal/output.h"
#include "framework/ondrela/terminal/width.h"

namespace terminal {
namespace {

int visibleWidth(const std::string& text) { return StringWidth(Decolorize(text)); }

// Gives at least one line: empty text gives one empty line, and "a\n" gives "a" and an empty one.
std::vector<std::string> splitLines(const std::string& cell) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    auto newline = cell.find('\n', start);
    lines.push_back(cell.substr(start, newline - start));
    if (newline == std::string::npos) return lines;
    start = newline + 1;
  }
}

}  // namespace

// Only the writer's address is kept, so the stream must outlive the table. The widths are sized
// from headers_ after the move, which needs headers_ to be declared before maxSizes_.
PrintableTable::PrintableTable(std::ostream& writer, std::vector<std::string> headers)
    : writer_(&writer), headers_(std::move(headers)), maxSizes_(headers_.size(), 0) {}

void PrintableTable::Add(std::vector<std::string> cells) {
  std::vector<std::vector<std::string>> lines;
  std::size_t height = 0;
  // Cells hold text from outside; on a terminal they are escaped before columns are measured,
  // so that the escaped form lines up.
  const bool terminal = IsTerminal(*writer_);
  for (const auto& cell : cells) {
    lines.push_back(splitLines(terminal ? text::EscapeControls(cell, OwnColorMark()) : cell));
    height = std::max(height, lines.back().size());
  }
  // Shorter cells are filled with empty text: {"a\nb", "c"} becomes the rows {"a", "c"} and {"b",
  // ""}.
  for (std::size_t i = 0; i < height; ++i) {
    std::vector<std::string> row;
    row.reserve(lines.size());
    for (const auto& cell : lines) row.push_back(i < cell.size() ? cell[i] : std::string());
    rows_.push_back(std::move(row));
  }
}

void PrintableTable::Print() {
  auto widen = [this](const std::vector<std::string>& row) {
    // Cells beyond the last header have no width entry; they are printed unpadded.
    for (std::size_t k = 0; k < row.size() && k < maxSizes_.size(); ++k) {
      maxSizes_[k] = std::max(maxSizes_[k], visibleWidth(row[k]));
    }
  };
  for (const auto& row : rows_) widen(row);
  widen(headers_);

  if (!headerPrinted_) {
    printRow(headers_, true);
    headerPrinted_ = true;
  }
  for (const auto& row : rows_) printRow(row, false);
  // The widths stay, so a later batch keeps these columns or widens them.
  rows_.clear();
}

std::string PrintableTable::cellText(std::size_t column, const std::string& value) const {
  std::string text = value;
  // The last column is not padded, but every cell, the last included, ends in three spaces.
  if (column + 1 < headers_.size()) {
    // Measured without colour sequences, which take no room on screen: a coloured "ok" in a column
    // 6 wide gets 4 spaces, then the 3 that end each cell.
    int padding = maxSizes_[column] - visibleWidth(value);
    if (padding > 0) text.append(static_cast<std::size_t>(padding), ' ');
  }
  return text + "   ";
}

void PrintableTable::printRow(const std::vector<std::string>& row, bool header) {
  std::string line;
  for (std::size_t k = 0; k < row.size(); ++k) {
    if (header) {
      line += cellText(k, HeaderColor(row[k]));
    } else {
      // Coloured before padding, so the filling spaces stay outside the colour sequence.
      line += cellText(k, k == 0 ? TableContentHeaderColor(row[k]) : row[k]);
    }
  }
  line += '\n';
  // One write per line.
  writer_->write(line.data(), static_cast<std::streamsize>(line.size()));
}

PrintableTable NewTable(std::ostream& writer, std::vector<std::string> headers) {
  return PrintableTable(writer, std::move(headers));
}

}  // namespace terminal

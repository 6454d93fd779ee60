// The guarded holder of one configuration record: loads its file lazily, once, under whichever
// lock the first operation takes, and writes every change through before the change returns.
// Load and save errors go to the error handler given at construction, never to the caller.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

#include "framework/common/error.h"
#include "framework/ondrela/configuration/core_config/key_map.h"
#include "framework/ondrela/configuration/persistor.h"

namespace core_config {

/// Receives the load and save errors of a configuration holder.
using ErrorHandler = std::function<void(const veyra::Error&)>;

/// `Data` is a record that implements DataInterface and offers `raw` (its KeyMap), `ToJSON()`
/// and `StampForWrite()` (what every record write sets besides the change itself).
template <class Data>
class RecordHolder {
 public:
  RecordHolder(Data data, std::shared_ptr<configuration::Persistor> persistor, ErrorHandler handler)
      : data_(std::move(data)), persistor_(std::move(persistor)), handler_(std::move(handler)) {}

  /// Runs `read` on the loaded record under the shared lock and returns its result.
  template <class F>
  auto Read(F&& read) const {
    std::shared_lock lock(mutex_);
    ensureLoaded();
    return std::forward<F>(read)(static_cast<const Data&>(data_));
  }

  /// Record path: applies `change`, stamps the record, rebuilds the key map from the record
  /// (dropping keys the record does not know) and saves the record.
  template <class F>
  void Write(F&& change) {
    std::unique_lock lock(mutex_);
    ensureLoaded();
    std::forward<F>(change)(data_);
    data_.StampForWrite();
    data_.raw = ToKeyMap(data_.ToJSON());
    report(persistor_->Save(data_));
  }

  /// Key-map path: sets one text field and the same key in the key map, then saves the key
  /// map, so every other key of the file survives as it was.
  void WriteKey(const std::string& key, std::string Data::*field, const std::string& value) {
    std::unique_lock lock(mutex_);
    ensureLoaded();
    data_.*field = value;
    data_.raw[key] = value;
    KeyMapData raw(data_.raw);
    report(persistor_->Save(raw));
  }

  /// Loads the file again into a fresh record, which replaces the held one when it loaded.
  void Reload() {
    std::unique_lock lock(mutex_);
    ensureLoaded();
    Data fresh;
    auto loaded = persistor_->Load(fresh);
    if (loaded) data_ = std::move(fresh);
    report(loaded);
  }

  /// The persistor of the held file.
  configuration::Persistor& persistor() { return *persistor_; }

 private:
  void ensureLoaded() const {
    std::call_once(loaded_, [this] { report(persistor_->Load(data_)); });
  }
  void report(const veyra::Result<>& result) const {
    if (!result && handler_) handler_(result.error());
  }

  mutable Data data_;
  std::shared_ptr<configuration::Persistor> persistor_;
  ErrorHandler handler_;
  mutable std::once_flag loaded_;
  mutable std::shared_mutex mutex_;
};

}  // namespace core_config

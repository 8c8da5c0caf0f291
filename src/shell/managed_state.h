#pragma once

#include <memory>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace talvane::shell {

// One value per type, registered before the shell is built and looked up by
// type from any thread afterwards. Nothing is added once the shell runs, so
// lookups need no lock.
class ManagedState {
 public:
  // Constructs the value in place; false when a value of this type is already
  // registered (the first one stays).
  template <class T, class... Args>
  bool emplace(Args&&... args) {
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)));
    if (inserted) it->second = std::make_shared<T>(std::forward<Args>(args)...);
    return inserted;
  }

  // The registered value, or nullptr when no value of this type was
  // registered.
  template <class T>
  T* get() const {
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace talvane::shell

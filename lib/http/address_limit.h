#pragma once

// Internal to the framework: the open connections of each client address, so that one address
// cannot hold every connection the server may have (with, say, thousands of bodies sent a byte
// at a time). Trusted proxies carry the connections of many clients and are never counted.
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace http {

class AddressLimit {
 public:
  // A connection counted for its address until the slot goes away.
  class Slot {
   public:
    Slot(Slot&& other) noexcept;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    Slot& operator=(Slot&&) = delete;
    ~Slot();

   private:
    friend class AddressLimit;
    Slot(AddressLimit* limit, std::string address) : limit_(limit), address_(std::move(address)) {}
    AddressLimit* limit_;  // null: nothing counted
    std::string address_;
  };

  // `limit` connections per address (0: no limit); `exempt` are addresses as the operator wrote
  // them ("127.0.0.1").
  AddressLimit(std::size_t limit, const std::vector<std::string>& exempt);
  AddressLimit(const AddressLimit&) = delete;
  AddressLimit& operator=(const AddressLimit&) = delete;

  // A slot for one more connection from `address` (as the socket names it), or nullopt when the
  // address holds `limit` connections already. Safe from any thread.
  std::optional<Slot> Take(const std::string& address);

 private:
  void Release(const std::string& address);

  const std::size_t limit_;
  std::unordered_set<std::string> exempt_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::size_t> open_;
};

}  // namespace http

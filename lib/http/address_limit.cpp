#include "http/address_limit.h"

#include <utility>  // before Asio: its headers use std::exchange without including it

#include <boost/asio/ip/address.hpp>

namespace http {
namespace {

// The address as the socket names it, so that the operator's spelling of it does not matter; a
// text that is no address is kept as it is and matches nothing.
std::string Canonical(const std::string& address) {
  boost::system::error_code ec;
  const auto parsed = boost::asio::ip::make_address(address, ec);
  return ec ? address : parsed.to_string();
}

}  // namespace

AddressLimit::Slot::Slot(Slot&& other) noexcept
    : limit_(std::exchange(other.limit_, nullptr)), address_(std::move(other.address_)) {}

AddressLimit::Slot::~Slot() {
  if (limit_ != nullptr) limit_->Release(address_);
}

AddressLimit::AddressLimit(std::size_t limit, const std::vector<std::string>& exempt)
    : limit_(limit) {
  for (const std::string& address : exempt) exempt_.insert(Canonical(address));
}

std::optional<AddressLimit::Slot> AddressLimit::Take(const std::string& address) {
  if (limit_ == 0 || exempt_.contains(address)) return Slot(nullptr, std::string());
  std::lock_guard lock(mutex_);
  std::size_t& open = open_[address];
  if (open >= limit_) return std::nullopt;
  ++open;
  return Slot(this, address);
}

void AddressLimit::Release(const std::string& address) {
  std::lock_guard lock(mutex_);
  const auto found = open_.find(address);
  if (found == open_.end()) return;
  if (--found->second == 0) open_.erase(found);
}

}  // namespace http

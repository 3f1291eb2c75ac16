#pragma once

#include <string>
#include <vector>

namespace support::smtp {

struct Certificate {
  std::string certificatePem;
  std::string privateKeyPem;
};

// A fresh self-signed certificate that is its own trust anchor, valid from an hour ago for a
// day, for the given subject alternative names written as OpenSSL does ("DNS:mail.test",
// "IP:127.0.0.1"). Aborts the test binary if OpenSSL fails.
Certificate MakeCertificate(const std::vector<std::string>& subject_alt_names);

}  // namespace support::smtp

// A throwaway PKI made at test time: a test CA, server certificates for the right and a wrong host
// name, and one signed by a CA nobody trusts. Everything in memory plus one CA file in a temp dir.
#pragma once

#include <memory>
#include <string>

namespace gorse::test {

struct KeyAndCert {
  std::string keyPem;
  std::string certPem;
};

class TestPki {
 public:
  // Made once per process (EC P-256, so it takes milliseconds) and kept until exit.
  static const TestPki& Get();

  // Names the good server certificate is valid for.
  static constexpr const char* kHostName = "localhost";
  static constexpr const char* kAltHostName = "api.gorse.test";  // use with a connect-to mapping
  static constexpr const char* kWrongHostName = "wrong.example";

  KeyAndCert ca;             // trusted test CA
  KeyAndCert server;         // CN localhost; SAN localhost, api.gorse.test, 127.0.0.1; signed by ca
  KeyAndCert wrongHost;      // SAN wrong.example only; signed by ca
  KeyAndCert untrustedCa;    // another CA, in no trust store
  KeyAndCert untrusted;      // like server, but signed by untrustedCa
  std::string caFile;        // PEM file holding ca.certPem (for HttpClientOptions::caFile)

 private:
  TestPki();
  struct Dir;
  std::shared_ptr<Dir> m_dir;
};

}  // namespace gorse::test

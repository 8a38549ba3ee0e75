/*
 * Offers text encryption and digests as static calls. The four cipher methods forward to one
 * shared DesTextCipher, built on first use from ProtectSettings. The keyed digests all go through
 * Hmac, which makes a fresh OpenSSL context for each call around one shared algorithm object, and
 * their raw result is then returned as hex or as repaired UTF-8. Failures in OpenSSL or in the
 * random source are thrown as runtime_error.
 */
#include "protect/EncryptionHandler.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "protect/DesTextCipher.h"
#include "protect/ProtectSettings.h"
#include "protect/Utf8.h"

namespace {

// The two overloads let one deleter type serve both the algorithm and the context.
struct MacDeleter {
  void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
  void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};

// Writes the high half of each byte first, so 0x3F becomes 3f.
std::string Hex(const unsigned char* bytes, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  return out;
}

// EVP_MAC is immutable once fetched and may be shared between threads; contexts are per call.
EVP_MAC* HmacAlgorithm() {
  static const std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  if (!mac) throw std::runtime_error("OpenSSL has no HMAC implementation");
  return mac.get();
}

// Returns the MAC length.
size_t Hmac(const char* digest, std::string_view key, std::string_view data, unsigned char* out, size_t outSize) {
  std::unique_ptr<EVP_MAC_CTX, MacDeleter> ctx(EVP_MAC_CTX_new(HmacAlgorithm()));
  if (!ctx) throw std::runtime_error("cannot create an HMAC context");
  // OpenSSL reads this list up to its end marker, so that entry must stay last. A size of 0 makes
  // it measure the digest name itself.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest), 0),
      OSSL_PARAM_construct_end(),
  };
  size_t length = 0;
  // The calls must run in this order, and the first failure skips the rest; the context is freed
  // on the throw as well.
  if (EVP_MAC_init(ctx.get(), reinterpret_cast<const unsigned char*>(key.data()), key.size(), params) != 1 ||
      EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1 ||
      EVP_MAC_final(ctx.get(), out, &length, outSize) != 1) {
    throw std::runtime_error(std::string("HMAC-") + digest + " failed");
  }
  return length;
}

}  // namespace

// The static is initialised once even if threads race here, and keeps the key and tables it was
// built with until the process ends.
const DesTextCipher& EncryptionHandler::Cipher() {
  static const DesTextCipher cipher(ProtectSettings::DesKey(), ProtectSettings::DesSBoxes());
  return cipher;
}

std::string EncryptionHandler::Encrypt(std::string_view msg) { return Cipher().Encrypt(msg); }
std::string EncryptionHandler::Decrypt(std::string_view cryptMsg) { return Cipher().Decrypt(cryptMsg); }
std::array<char, 8> EncryptionHandler::SingleEncrypt(std::string_view msg) { return Cipher().SingleEncrypt(msg); }
std::string EncryptionHandler::SingleDecrypt(std::string_view cryptedMsg) { return Cipher().SingleDecrypt(cryptedMsg); }

std::string EncryptionHandler::GetMD5(std::string_view msg) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(msg.data(), msg.size(), digest, &length, EVP_md5(), nullptr) != 1)
    throw std::runtime_error("MD5 failed");
  return Hex(digest, length);
}

std::string EncryptionHandler::GetHMAC_SHA256HEX(std::string_view key, std::string_view data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  size_t n = Hmac("SHA256", Utf8::ToAscii(key), Utf8::ToAscii(data), mac, sizeof mac);
  return Hex(mac, n);
}

std::string EncryptionHandler::GetHMAC_SHA256(std::string_view key, std::string_view data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  size_t n = Hmac("SHA256", Utf8::ToAscii(key), Utf8::ToAscii(data), mac, sizeof mac);
  // Each ill-formed run becomes U+FFFD, so the text can differ in length from the MAC and cannot
  // be turned back into it; the hex form keeps every bit.
  return Utf8::Sanitize(std::string_view(reinterpret_cast<const char*>(mac), n));
}

std::string EncryptionHandler::GetHMAC_SHA1(std::string_view data) {
  char key[64];
  size_t filled = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes on
  // until all 64 are filled.
  while (filled < sizeof key) {
    ssize_t n = ::getrandom(key + filled, sizeof key - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("cannot get random bytes: ") + std::strerror(errno));
    }
    filled += static_cast<size_t>(n);
  }
  unsigned char mac[EVP_MAX_MD_SIZE];
  // The key is passed with its size because random bytes may include zeros. It exists only in this
  // call, so the result cannot be recomputed later.
  size_t n = Hmac("SHA1", std::string_view(key, sizeof key), Utf8::ToAscii(data), mac, sizeof mac);
  return Utf8::Sanitize(std::string_view(reinterpret_cast<const char*>(mac), n));
}

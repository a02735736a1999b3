#include "files/ReadDigest.h"

#include <algorithm>
#include <cerrno>
#include <openssl/evp.h>
#include <unistd.h>

#include "files/TextFile.h"

namespace words {

namespace {

std::vector<ReadRecord> &reads() {
  static std::vector<ReadRecord> list;
  return list;
}

// The digest cannot be had at all (no memory for OpenSSL's context, or no SHA-256 in it).
[[noreturn]] void digestUnavailable() { RuntimeErrorStop(ENOMEM, PLACE_DIGEST); }

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) digestUnavailable();
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

void DigestDeleter::operator()(Sha256 *digest) const { delete digest; }

void Sha256::add(const unsigned char *bytes, std::size_t size) {
  if (EVP_DigestUpdate(context_, bytes, size) != 1) digestUnavailable();
}

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context_, digest, &size) != 1) digestUnavailable();
  static const char DIGITS[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text.push_back(DIGITS[digest[i] >> 4]);
    text.push_back(DIGITS[digest[i] & 0xF]);
  }
  return text;
}

void recordRead(const std::string &name, const std::string &sha256) {
  std::vector<ReadRecord> &list = reads();
  const bool known = std::any_of(list.begin(), list.end(), [&](const ReadRecord &r) {
    return r.name == name && r.sha256 == sha256;
  });
  if (!known) list.push_back({name, sha256});
}

const std::vector<ReadRecord> &recordedReads() { return reads(); }

// Opened as a listed read is, so that the same digest comes of the same bytes; the read itself
// is left out of the list.
std::string fileSha256(const std::string &name) {
  static TextFile file;
  openRead(file, name, Links::Follow, Listing::Unlisted);
  Sha256 digest;
  for (;;) {
    const ssize_t got = ::read(file.fd, file.buffer, TEXT_BUFFER_SIZE);
    if (got < 0) {
      if (errno == EINTR) continue;
      fileErrorStop(name, errno, PLACE_DIGEST);
    }
    if (got == 0) break;
    digest.add(file.buffer, static_cast<std::size_t>(got));
  }
  closeFile(file);
  return digest.hex();
}

}  // namespace words

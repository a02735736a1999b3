// SHA-256 digests of the files a program read, taken in the file layer as the bytes came
// (files/TextFile.h), and of the files it wrote, taken once they are closed; the end report
// (files/EndReport.h) lists both.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct evp_md_ctx_st;

namespace words {

// An SHA-256 over bytes added piece by piece (OpenSSL's EVP interface).
class Sha256 {
public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256 &) = delete;
  Sha256 &operator=(const Sha256 &) = delete;
  void add(const unsigned char *bytes, std::size_t size);
  // The digest in lower-case hexadecimal, as sha256sum prints it; the object is spent then.
  std::string hex();

private:
  evp_md_ctx_st *context_;
};

// One read of a file: the name it was opened by, and the digest of what that open saw.
struct ReadRecord {
  std::string name;
  std::string sha256;
};

// Notes a read; a name read again with the same digest is noted once, in the order first seen.
void recordRead(const std::string &name, const std::string &sha256);
const std::vector<ReadRecord> &recordedReads();

// The digest of the file `name` as it stands, read whole under the share lock of a reader.
std::string fileSha256(const std::string &name);

}  // namespace words

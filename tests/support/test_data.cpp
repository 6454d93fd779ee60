#include "tests/support/test_data.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace testsupport {

namespace {

// The raw deflate stream of `size` zero bytes. Every chunk ends with a full flush, after which
// the encoder starts afresh, so equal chunks code to equal bytes: once two in a row came out
// the same, the rest are copies, and a size far beyond any bound costs next to nothing to make.
std::string RawDeflateOfZeros(std::size_t size) {
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  const std::string zeros(kChunk, '\0');
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::vector<unsigned char> buffer(1 << 16);
  auto code = [&](std::size_t n, int flush) {
    std::string bytes;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, flush);
      bytes.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
    } while (z.avail_out == 0);
    return bytes;
  };
  std::string out, previous;
  bool settled = false;
  std::size_t left = size;
  for (; left > kChunk; left -= kChunk) {
    std::string bytes = settled ? previous : code(kChunk, Z_FULL_FLUSH);
    settled = bytes == previous;
    out += bytes;
    previous = std::move(bytes);
  }
  out += code(left, Z_FINISH);
  deflateEnd(&z);
  return out;
}

// A checksum of `size` zero bytes with zlib's `sum` (crc32 or adler32) and its `combine`.
template <class Sum, class Combine>
uLong SumOfZeros(std::size_t size, Sum sum, Combine combine) {
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  const std::string zeros(kChunk, '\0');
  const auto of = [&](std::size_t n) {
    return sum(sum(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeros.data()),
               static_cast<uInt>(n));
  };
  const uLong chunk = of(kChunk);
  uLong total = sum(0, nullptr, 0);
  std::size_t left = size;
  for (; left > kChunk; left -= kChunk) total = combine(total, chunk, static_cast<z_off_t>(kChunk));
  return combine(total, of(left), static_cast<z_off_t>(left));
}

}  // namespace

std::string GzipOfZeros(std::size_t size) {
  // A header, the raw deflate stream, the CRC-32 and the length, both little-endian.
  std::string out("\x1f\x8b\x08\0\0\0\0\0\x02\x03", 10);
  out += RawDeflateOfZeros(size);
  const uLong crc = SumOfZeros(size, crc32, crc32_combine);
  for (uLong word : {crc, static_cast<uLong>(size & 0xffffffffu)}) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((word >> (8 * i)) & 0xff);
  }
  return out;
}

std::string ZlibOfZeros(std::size_t size) {
  // A header (deflate, the largest window, the best compression), the raw deflate stream and
  // the Adler-32, big-endian.
  std::string out("\x78\xda", 2);
  out += RawDeflateOfZeros(size);
  const uLong adler = SumOfZeros(size, adler32, adler32_combine);
  for (int i = 3; i >= 0; --i) out += static_cast<char>((adler >> (8 * i)) & 0xff);
  return out;
}

std::string RsaPublicKeyPem(unsigned bits, unsigned long exponent) {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> e(BN_new(), BN_free);
  BN_set_word(e.get(), exponent);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_keygen_init(ctx.get());
  EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), static_cast<int>(bits));
  EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get());
  EVP_PKEY_keygen(ctx.get(), &key);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> owned(key, EVP_PKEY_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_PUBKEY(bio.get(), owned.get());
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(len));
}

std::string ImportTokenKeyFile() { return VEYRA_TEST_KEY_FILE; }

}  // namespace testsupport

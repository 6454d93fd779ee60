#include "framework/common/http/trust_bundle.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http::detail {
namespace {

// A bundle of PEM certificates (SSL_CERT_FILE, or a system's only trust store) read so that a
// certificate is decoded only when a chain asks for its subject: at load, each block is only
// base64-decoded and the place of its subject in the DER noted; a lookup by subject decodes the
// names (once each), and every certificate of that subject goes into the store as the whole file
// would have. The verification is OpenSSL's own, over the same certificates a chain can reach.
// A file that holds anything but plain certificate blocks (trust settings, CRLs, keys, headers),
// or a block whose subject cannot be found, is read whole as before.
class Bundle {
 public:
  // The index of `path`; nothing when the file is to be read whole.
  static std::unique_ptr<Bundle> Index(const std::string& path) {
    BIO* bio = BIO_new_file(path.c_str(), "r");
    if (bio == nullptr) {
      ERR_clear_error();
      return nullptr;
    }
    auto bundle = std::make_unique<Bundle>();
    bool whole = false;
    while (!whole) {
      char* type = nullptr;
      char* header = nullptr;
      unsigned char* data = nullptr;
      long size = 0;
      if (PEM_read_bio(bio, &type, &header, &data, &size) != 1) {
        // The end of the file is the only failure that leaves the index usable.
        const unsigned long error = ERR_peek_last_error();
        whole = !(ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE);
        break;
      }
      Entry entry;
      entry.der.assign(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
      whole = std::string_view(type) != PEM_STRING_X509 || header[0] != '\0' ||
              !SubjectOf(entry.der, entry.subject_at, entry.subject_size);
      OPENSSL_free(type);
      OPENSSL_free(header);
      OPENSSL_free(data);
      bundle->entries_.push_back(std::move(entry));
    }
    BIO_free(bio);
    ERR_clear_error();
    if (whole || bundle->entries_.empty()) return nullptr;
    return bundle;
  }

  ~Bundle() {
    for (Entry& entry : entries_) X509_NAME_free(entry.subject);
  }

  // Adds the lookup to `store`, which then owns this index.
  static bool Attach(X509_STORE* store, std::unique_ptr<Bundle> bundle) {
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store, Method());
    if (lookup == nullptr || X509_LOOKUP_set_method_data(lookup, bundle.get()) != 1) return false;
    bundle.release();
    return true;
  }

 private:
  struct Entry {
    std::string der;
    std::size_t subject_at = 0;
    std::size_t subject_size = 0;
    X509_NAME* subject = nullptr;  // decoded on the first lookup that may match it
    std::optional<std::string> types;  // AttributeTypes of the subject, once read
    bool types_read = false;
    bool unreadable = false;  // its name could not be decoded
    bool added = false;
  };

  // The attribute types of a DER name, RDN by RDN, in their order. Names compare equal when
  // their canonical forms do, and the canonical form folds the values (case, spaces, string
  // types) but keeps every type and the grouping of the non-empty RDNs as they are: names
  // whose types differ never compare equal, so only a subject with the types of the name asked
  // for needs decoding. Nothing when the bytes are not plain DER of that shape (such a name is
  // decoded as before).
  static std::optional<std::string> AttributeTypes(const unsigned char* p, long size) {
    const unsigned char* const end = p + size;
    long length = 0;
    int tag = 0;
    int cls = 0;
    // A definite-length universal element of that tag, constructed or primitive as asked.
    const auto element = [&](const unsigned char* limit, int want, bool constructed) {
      const int got = ASN1_get_object(&p, &length, &tag, &cls, static_cast<long>(limit - p));
      return got == (constructed ? V_ASN1_CONSTRUCTED : 0) && tag == want &&
             cls == V_ASN1_UNIVERSAL;
    };
    const auto append_size = [](std::string& to, long n) {
      for (int shift = 56; shift >= 0; shift -= 8) to += static_cast<char>((n >> shift) & 0xff);
    };
    if (!element(end, V_ASN1_SEQUENCE, true) || p + length != end) return std::nullopt;
    std::string types;
    while (p < end) {
      if (!element(end, V_ASN1_SET, true)) return std::nullopt;
      const unsigned char* const set_end = p + length;
      bool first = true;
      while (p < set_end) {
        if (!element(set_end, V_ASN1_SEQUENCE, true)) return std::nullopt;
        const unsigned char* const pair_end = p + length;
        if (!element(pair_end, V_ASN1_OBJECT, false)) return std::nullopt;
        if (first) types += '\x31';  // a non-empty RDN begins
        first = false;
        types += '\x06';
        append_size(types, length);
        types.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
        p = pair_end;
      }
    }
    return types;
  }

  // Where the subject's DER is in a certificate's: in the to-be-signed part, after the optional
  // version, the serial number, the signature algorithm, the issuer and the validity. Read with
  // OpenSSL's tag and length reader.
  static bool SubjectOf(const std::string& der, std::size_t& at, std::size_t& size) {
    const auto* const start = reinterpret_cast<const unsigned char*>(der.data());
    const unsigned char* p = start;
    long left = static_cast<long>(der.size());
    long length = 0;
    int tag = 0;
    int cls = 0;
    // Certificate, then TBSCertificate: both constructed SEQUENCEs, entered.
    for (int level = 0; level < 2; ++level) {
      const int got = ASN1_get_object(&p, &length, &tag, &cls, left);
      if ((got & 0x80) != 0 || got != V_ASN1_CONSTRUCTED || tag != V_ASN1_SEQUENCE ||
          cls != V_ASN1_UNIVERSAL) {
        return false;
      }
      left = length;
    }
    for (int field = 0; field < 5; ++field) {
      const unsigned char* element = p;
      const int got = ASN1_get_object(&p, &length, &tag, &cls, left);
      if ((got & 0x80) != 0 || (got & 0x01) != 0) return false;  // an error, or indefinite
      const long whole = static_cast<long>(p - element) + length;
      if (field == 0 && cls == V_ASN1_CONTEXT_SPECIFIC && tag == 0) {
        --field;  // the version: not counted
      } else if (field == 4) {
        if (tag != V_ASN1_SEQUENCE || cls != V_ASN1_UNIVERSAL) return false;
        at = static_cast<std::size_t>(element - start);
        size = static_cast<std::size_t>(whole);
        return true;
      }
      p += length;
      left -= whole;
    }
    return false;
  }

  static X509_LOOKUP_METHOD* Method() {
    static X509_LOOKUP_METHOD* const method = [] {
      X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("certificate bundle indexed by subject");
      X509_LOOKUP_meth_set_get_by_subject(m, &BySubject);
      X509_LOOKUP_meth_set_free(m, [](X509_LOOKUP* lookup) {
        delete static_cast<Bundle*>(X509_LOOKUP_get_method_data(lookup));
      });
      return m;
    }();
    return method;
  }

  // Every certificate of the bundle whose subject is `name` is added to the store; the store's
  // object of that name (borrowed, as OpenSSL's own lookups hand it) is the answer.
  static int BySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                       X509_OBJECT* ret) {
    auto* bundle = static_cast<Bundle*>(X509_LOOKUP_get_method_data(lookup));
    X509_STORE* store = X509_LOOKUP_get_store(lookup);
    if (bundle == nullptr || store == nullptr || type != X509_LU_X509 || name == nullptr) return 0;
    std::lock_guard lock(bundle->mu_);
    // What a failed decoding leaves in the error queue is dropped; what was there stays.
    ERR_set_mark();
    std::optional<std::string> wanted;
    const unsigned char* name_der = nullptr;
    std::size_t name_size = 0;
    if (X509_NAME_get0_der(name, &name_der, &name_size) == 1) {
      wanted = AttributeTypes(name_der, static_cast<long>(name_size));
    }
    std::vector<X509*> group;
    for (Entry& entry : bundle->entries_) {
      if (entry.added || entry.unreadable) continue;
      if (entry.subject == nullptr && wanted) {
        if (!entry.types_read) {
          entry.types = AttributeTypes(
              reinterpret_cast<const unsigned char*>(entry.der.data()) + entry.subject_at,
              static_cast<long>(entry.subject_size));
          entry.types_read = true;
        }
        if (entry.types && *entry.types != *wanted) continue;
      }
      if (entry.subject == nullptr) {
        const auto* p = reinterpret_cast<const unsigned char*>(entry.der.data()) + entry.subject_at;
        entry.subject = d2i_X509_NAME(nullptr, &p, static_cast<long>(entry.subject_size));
        entry.unreadable = entry.subject == nullptr;
        if (entry.unreadable) continue;
      }
      if (X509_NAME_cmp(entry.subject, name) != 0) continue;
      entry.added = true;
      const auto* p = reinterpret_cast<const unsigned char*>(entry.der.data());
      if (X509* certificate = d2i_X509(nullptr, &p, static_cast<long>(entry.der.size()))) {
        group.push_back(certificate);
      }
    }
    ERR_pop_to_mark();
    if (X509_STORE_lock(store) != 1) {
      for (X509* certificate : group) X509_free(certificate);
      return 0;
    }
    // The whole group goes in under one hold of the store's lock, as X509_STORE_add_cert would
    // add each (a certificate there already is left out): a handshake on another thread that
    // finds the name in the store finds every certificate of it, as with the whole file read.
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    for (X509* certificate : group) {
      X509_OBJECT* object = X509_OBJECT_new();
      if (object == nullptr || X509_OBJECT_set1_X509(object, certificate) != 1 ||
          X509_OBJECT_retrieve_match(objects, object) != nullptr ||
          sk_X509_OBJECT_push(objects, object) == 0) {
        X509_OBJECT_free(object);
      }
      X509_free(certificate);
    }
    X509_OBJECT* found =
        X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, name);
    X509* certificate = found != nullptr ? X509_OBJECT_get0_X509(found) : nullptr;
    const int ok = certificate != nullptr && X509_OBJECT_set1_X509(ret, certificate) == 1;
    X509_STORE_unlock(store);
    // The store keeps its reference; the answer borrows it.
    if (ok) X509_free(certificate);
    return ok;
  }

  std::mutex mu_;
  std::vector<Entry> entries_;
};

}  // namespace

bool AttachBundleBySubject(X509_STORE* store, const std::string& path) {
  auto bundle = Bundle::Index(path);
  return bundle != nullptr && Bundle::Attach(store, std::move(bundle));
}

}  // namespace http::detail

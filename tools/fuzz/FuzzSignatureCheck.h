// Signature verification of mutated signed documents. Whatever the verifier
// accepts must pass a second check written apart from it: libxml2's own
// XPath node sets and Canonical XML, OpenSSL called directly. The second
// check digests the element a reader takes (the first of its name in the
// NF-e namespace) and verifies the SignatureValue over the SignedInfo of the
// same, only, Signature with that Signature's RSA certificate; so a document
// whose signed content or signature changed never passes both.
#pragma once

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dfe_core/ssl/VrelDFeSSL.h"
#include "platform/Exception.h"
#include "tools/fuzz/FuzzCheck.h"

namespace vrel::fuzz {

namespace segunda_verificacao {

// XPath 1.0 has no default namespace, so these two are bound to the prefixes ds and n in Verifies;
// an unprefixed name in an expression would match only elements in no namespace.
inline constexpr const char* kDs = "http://www.w3.org/2000/09/xmldsig#";
inline constexpr const char* kNFe = "http://www.portalfiscal.inf.br/nfe";
// Inclusive canonicalisation without comments; Verifies also accepts this identifier with
// "#WithComments" appended.
inline constexpr const char* kC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";

// These deleters let each early return release what libxml2 allocated. Verifies declares the
// document before the context, so the context, which points into it, is destroyed first.
struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct ContextFree {
    void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
};
struct ObjectFree {
    void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};
using Object = std::unique_ptr<xmlXPathObject, ObjectFree>;

inline const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// Relative expressions start at the given node. The context keeps that node afterwards, so
// evaluations go through here to set their own. A failed evaluation gives a null Object, which the
// callers below must allow for.
inline Object Eval(xmlXPathContext* ctx, xmlNode* at, const std::string& expr) {
    ctx->node = at;
    return Object(xmlXPathEvalExpression(X(expr.c_str()), ctx));
}

// Copies the pointers out, so the result may outlive the Object: elements and attributes belong to
// the document. Namespace nodes are copies freed with the set, so never select them through here.
// A failed evaluation and an empty set both give no nodes, which lets the "size() != 1" tests
// refuse either.
inline std::vector<xmlNode*> Nodes(const Object& o) {
    std::vector<xmlNode*> nodes;
    if (o && o->type == XPATH_NODESET && o->nodesetval)
        for (int i = 0; i < o->nodesetval->nodeNr; ++i) nodes.push_back(o->nodesetval->nodeTab[i]);
    return nodes;
}

// XPath string() takes the first node in document order and gives "" for an empty set. A missing
// node and an empty value therefore look alike, and callers that must tell them apart count the
// nodes first.
inline std::string Text(xmlXPathContext* ctx, xmlNode* at, const std::string& expr) {
    const Object o = Eval(ctx, at, "string(" + expr + ")");
    return o && o->stringval ? reinterpret_cast<const char*>(o->stringval) : "";
}

// Base64 of the alphabet's characters in the text, other characters skipped.
inline std::string Base64(std::string_view text) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Bits already written drift upwards and are shifted out, which is well defined for an
    // unsigned type. With "TWE=", T and W (19, 22) make 12 bits and yield "M", leaving 4; E (4)
    // makes 10 and yields "a", leaving 2, which are dropped at the "=".
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=') break;
        const auto v = kAlphabet.find(c);
        if (v == std::string_view::npos) continue;
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

// Canonical XML 1.0 of the node set that the expression selects at node.
inline bool Canonical(xmlDoc* doc, xmlXPathContext* ctx, xmlNode* at, const std::string& expr, bool comments,
                      std::string& out) {
    const Object set = Eval(ctx, at, expr);
    if (!set || set->type != XPATH_NODESET) return false;
    xmlChar* bytes = nullptr;
    // Only nodes in the set are written, so an expression must select attributes and namespace
    // nodes explicitly or they vanish from the output. The set has to stay alive during this call.
    const int n = xmlC14NDocDumpMemory(doc, set->nodesetval, XML_C14N_1_0, nullptr, comments ? 1 : 0, &bytes);
    if (n < 0 || !bytes) {
        xmlFree(bytes);
        return false;
    }
    out.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
    xmlFree(bytes);
    return true;
}

// An identifier outside this list, or the "" of a missing attribute, gives null, and the caller
// must refuse it before using the digest.
inline const EVP_MD* Digest(const std::string& uri) {
    if (uri == "http://www.w3.org/2000/09/xmldsig#sha1") return EVP_sha1();
    if (uri == "http://www.w3.org/2001/04/xmlenc#sha256") return EVP_sha256();
    if (uri == "http://www.w3.org/2001/04/xmlenc#sha512") return EVP_sha512();
    return nullptr;
}

// Kept apart from Digest because a signature method names the key type as well as the hash. One
// document may use different hashes for its content and its SignedInfo.
inline const EVP_MD* SignatureDigest(const std::string& uri) {
    if (uri == "http://www.w3.org/2000/09/xmldsig#rsa-sha1") return EVP_sha1();
    if (uri == "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256") return EVP_sha256();
    if (uri == "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512") return EVP_sha512();
    return nullptr;
}

inline bool RsaVerifies(const std::string& der, const EVP_MD* md, const std::string& data,
                        const std::string& signature) {
    // d2i_X509 advances the pointer it is given, hence a local one. Empty or malformed DER gives
    // no certificate and ends in false.
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())),
                                                     X509_free);
    // The key is borrowed from the certificate: it must not be freed here and is valid only while
    // cert lives.
    EVP_PKEY* key = cert ? X509_get0_pubkey(cert.get()) : nullptr;
    if (!key || EVP_PKEY_base_id(key) != EVP_PKEY_RSA) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Both calls must return exactly 1; an error can be negative, which would count as true in a
    // plain test.
    return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key) == 1 &&
           EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

// The subtree at the context node with its attributes and namespaces, as a
// same-document reference sees it (no comments) after the enveloped
// signature transform.
inline constexpr const char* kReferenced =
    "(descendant-or-self::node() | descendant-or-self::*/@* | descendant-or-self::*/namespace::*)"
    "[not(self::comment())][not(ancestor-or-self::ds:Signature)]";

inline bool Verifies(const std::string& xml, const std::string& infElement) {
    // Entity substitution is not requested, so references stay as nodes in the tree, and
    // XML_PARSE_NONET forbids network fetches.
    std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root) return false;
    std::unique_ptr<xmlXPathContext, ContextFree> ctx(xmlXPathNewContext(doc.get()));
    if (!ctx || xmlXPathRegisterNs(ctx.get(), X("ds"), X(kDs)) != 0 ||
        xmlXPathRegisterNs(ctx.get(), X("n"), X(kNFe)) != 0)
        return false;
    auto* docNode = reinterpret_cast<xmlNode*>(doc.get());

    xmlNode* element = nullptr;
    xmlNode* scope = root;
    if (!infElement.empty()) {
        // The parentheses matter: (//n:x)[1] is the first in the whole document, while //n:x[1]
        // would select the first under each parent.
        const auto found = Nodes(Eval(ctx.get(), docNode, "(//n:" + infElement + ")[1]"));
        if (found.size() != 1) return false;
        element = found[0];
        // An enveloped signature normally sits beside the signed element, so the search covers the
        // parent. When the element is the root, its parent is the document node and the scope
        // stays the root itself.
        if (element->parent && element->parent->type == XML_ELEMENT_NODE) scope = element->parent;
    }
    // Counting over the whole scope, nested levels included, leaves no doubt about which Signature
    // and SignedInfo are meant.
    const auto signatures = Nodes(Eval(ctx.get(), scope, "descendant-or-self::ds:Signature"));
    if (signatures.size() != 1 || Nodes(Eval(ctx.get(), scope, "descendant-or-self::ds:SignedInfo")).size() != 1)
        return false;
    xmlNode* signature = signatures[0];
    const auto signedInfo = Nodes(Eval(ctx.get(), signature, "ds:SignedInfo"));
    const auto reference = signedInfo.size() == 1 ? Nodes(Eval(ctx.get(), signedInfo[0], "ds:Reference"))
                                                  : std::vector<xmlNode*>();
    if (reference.size() != 1) return false;
    // An absent URI would read as "", which below means the whole document, so the attribute must
    // be shown to exist first.
    if (Nodes(Eval(ctx.get(), reference[0], "@URI")).size() != 1) return false;

    // What the reference covers: the element the caller reads, by its Id
    // (carried by no other element), or the whole document.
    const std::string uri = Text(ctx.get(), reference[0], "@URI");
    xmlNode* covered = docNode;
    if (!uri.empty()) {
        // With no element name given, element is null, so only an empty URI can pass.
        if (!element || Nodes(Eval(ctx.get(), element, "@Id")).size() != 1) return false;
        const std::string id = Text(ctx.get(), element, "@Id");
        if (uri != "#" + id) return false;
        int carriers = 0;
        // The Ids are compared here rather than inside the expression, so quotes in an Id cannot
        // alter the XPath. The element itself counts as one carrier; two or more make the
        // reference ambiguous.
        for (xmlNode* n : Nodes(Eval(ctx.get(), docNode, "//*[@Id]")))
            if (Text(ctx.get(), n, "@Id") == id) ++carriers;
        if (carriers != 1) return false;
        covered = element;
    }
    std::string content;
    if (!Canonical(doc.get(), ctx.get(), covered, kReferenced, false, content)) return false;
    const EVP_MD* md = Digest(Text(ctx.get(), reference[0], "ds:DigestMethod/@Algorithm"));
    if (!md || Nodes(Eval(ctx.get(), reference[0], "ds:DigestValue")).size() != 1) return false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(content.data(), content.size(), digest, &length, md, nullptr) != 1) return false;
    // The decoded bytes are compared, so line breaks inside the DigestValue text make no
    // difference.
    if (Base64(Text(ctx.get(), reference[0], "ds:DigestValue")) !=
        std::string(reinterpret_cast<const char*>(digest), length))
        return false;

    const std::string c14n = Text(ctx.get(), signedInfo[0], "ds:CanonicalizationMethod/@Algorithm");
    if (c14n != kC14N && c14n != std::string(kC14N) + "#WithComments") return false;
    const bool comments = c14n != kC14N;
    std::string signedText;
    const std::string subtree =
        "(descendant-or-self::node() | descendant-or-self::*/@* | descendant-or-self::*/namespace::*)";
    // SignedInfo is canonicalised in place, keeping the namespaces it inherits. kReferenced cannot
    // serve here: its nodes all lie under ds:Signature, so that filter would leave nothing.
    if (!Canonical(doc.get(), ctx.get(), signedInfo[0], comments ? subtree : subtree + "[not(self::comment())]",
                   comments, signedText))
        return false;
    const EVP_MD* signatureMd = SignatureDigest(Text(ctx.get(), signedInfo[0], "ds:SignatureMethod/@Algorithm"));
    if (!signatureMd || Nodes(Eval(ctx.get(), signature, "ds:SignatureValue")).size() != 1) return false;
    // Only the first certificate is tried; if there is none, the empty DER makes RsaVerifies
    // return false.
    return RsaVerifies(Base64(Text(ctx.get(), signature, "(ds:KeyInfo/ds:X509Data/ds:X509Certificate)[1]")),
                       signatureMd, signedText, Base64(Text(ctx.get(), signature, "ds:SignatureValue")));
}

}  // namespace segunda_verificacao

inline void FuzzSignatureCheck(const std::uint8_t* data, std::size_t size) {
    // OpenSSL, linked here and opened again by the crypto binding, keeps its
    // state to the end of the process instead of half-freeing it at exit
    // (which the leak checker reports as leaks of the binding's providers).
    static const bool iniciado = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    (void)iniciado;
    const std::string xml(AsText(data, size));
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(cryOpenSSL);
    ssl.SetSSLXmlSignLib(xsLibXml2);
    // One ssl object serves all three passes, so a signer kept from an earlier acceptance would
    // show up after a later refusal. The empty name asks for no particular element.
    for (const char* infElement : {"infNFe", "infEvento", ""}) {
        std::string message;
        bool verified = false;
        try {
            verified = ssl.VerificarAssinatura(xml, message, infElement);
        } catch (const Exception&) {
            continue;  // canonicalisation refused the document (an entity reference, for one)
        }
        Require(verified == message.empty(), "a verdict without its message, or a message with an acceptance");
        // The comparison runs one way: a refusal is not checked against the second verifier, which
        // may be stricter or laxer there.
        if (verified) {
            Require(segunda_verificacao::Verifies(xml, infElement),
                    "the verifier accepted a document the independent check refuses");
            Require(!ssl.DadosAssinante().DERBase64().empty(), "an accepted signature without its signer");
        } else {
            Require(ssl.DadosAssinante().DERBase64().empty(), "a refused signature left a signer behind");
        }
    }
}

}  // namespace vrel::fuzz

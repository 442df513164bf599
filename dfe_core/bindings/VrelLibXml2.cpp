// Run-time binding of libxml2: loading, the entry-point table and the guarded
// calls.
#include "dfe_core/bindings/VrelLibXml2.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace vrel::VrelLibXml2 {
namespace {

// Every bound entry point, in the order of kEntryNames.
enum Entry : std::size_t {
    // Each enumerator is the letter e in front of the exported name, because the guarded-call
    // macros build it as e##Name. Values run from 0 without gaps and index both kEntryNames and
    // the pointer table.
    exmlInitCharEncodingHandlers,
    exmlInitGlobals,
    exmlInitThreads,
    exmlInitParser,
    exmlCleanupParser,
    exmlCleanupThreads,
    exmlParseDoc,
    exmlParseFile,
    exmlNewDoc,
    exmlSaveDoc,
    exmlSaveTree,
    exmlSaveClose,
    exmlSaveToFilename,
    exmlDocGetRootElement,
    exmlDocSetRootElement,
    exmlDocCopyNode,
    exmlNewDocNode,
    exmlNewCDataBlock,
    exmlDocDumpMemory,
    exmlAddChild,
    exmlAddChildList,
    exmlC14NDocDumpMemory,
    exmlCopyNode,
    exmlNodeGetContent,
    exmlNodeSetContent,
    exmlNodeSetName,
    exmlNewNs,
    exmlSetNs,
    exmlGetNoNsProp,
    exmlFreeNs,
    exmlSetProp,
    exmlRemoveProp,
    exmlUnsetNsProp,
    exmlUnlinkNode,
    exmlReadMemory,
    exmlFreeNode,
    exmlFreeDoc,
    exmlSchemaNewParserCtxt,
    exmlSchemaParse,
    exmlSchemaNewValidCtxt,
    exmlSchemaValidateDoc,
    exmlSchemaFreeParserCtxt,
    exmlSchemaFreeValidCtxt,
    exmlSchemaFree,
    exmlBufferCreate,
    exmlSaveToBuffer,
    exmlNodeDump,
    exmlBufferFree,
    exmlGetLastError,
    exmlResetLastError,
    exmlSubstituteEntitiesDefault,
    exmlFree,
    e__xmlLoadExtDtdDefaultValue,
    e__xmlIndentTreeOutput,
    e__xmlSaveNoEmptyTags,
    exmlC14NExecute,
    exmlAllocOutputBuffer,
    exmlOutputBufferGetContent,
    exmlOutputBufferGetSize,
    exmlOutputBufferClose,
    // Has to stay last: it sizes the table and bounds the binding loop.
    eEntryCount
};

constexpr const char* kEntryNames[] = {
    "xmlInitCharEncodingHandlers",
    "xmlInitGlobals",
    "xmlInitThreads",
    "xmlInitParser",
    "xmlCleanupParser",
    "xmlCleanupThreads",
    "xmlParseDoc",
    "xmlParseFile",
    "xmlNewDoc",
    "xmlSaveDoc",
    "xmlSaveTree",
    "xmlSaveClose",
    "xmlSaveToFilename",
    "xmlDocGetRootElement",
    "xmlDocSetRootElement",
    "xmlDocCopyNode",
    "xmlNewDocNode",
    "xmlNewCDataBlock",
    "xmlDocDumpMemory",
    "xmlAddChild",
    "xmlAddChildList",
    "xmlC14NDocDumpMemory",
    "xmlCopyNode",
    "xmlNodeGetContent",
    "xmlNodeSetContent",
    "xmlNodeSetName",
    "xmlNewNs",
    "xmlSetNs",
    "xmlGetNoNsProp",
    "xmlFreeNs",
    "xmlSetProp",
    "xmlRemoveProp",
    "xmlUnsetNsProp",
    "xmlUnlinkNode",
    "xmlReadMemory",
    "xmlFreeNode",
    "xmlFreeDoc",
    "xmlSchemaNewParserCtxt",
    "xmlSchemaParse",
    "xmlSchemaNewValidCtxt",
    "xmlSchemaValidateDoc",
    "xmlSchemaFreeParserCtxt",
    "xmlSchemaFreeValidCtxt",
    "xmlSchemaFree",
    "xmlBufferCreate",
    "xmlSaveToBuffer",
    "xmlNodeDump",
    "xmlBufferFree",
    "xmlGetLastError",
    "xmlResetLastError",
    "xmlSubstituteEntitiesDefault",
    "xmlFree",
    "__xmlLoadExtDtdDefaultValue",
    "__xmlIndentTreeOutput",
    "__xmlSaveNoEmptyTags",
    "xmlC14NExecute",
    "xmlAllocOutputBuffer",
    "xmlOutputBufferGetContent",
    "xmlOutputBufferGetSize",
    "xmlOutputBufferClose",
};
// This checks the number of names, not their order. Two swapped names would still compile and send
// a call to the wrong function, so a new entry goes at the same position in both lists.
static_assert(std::size(kEntryNames) == eEntryCount, "one name per entry point");

constexpr const char* kLibraryName = "libxml2.so.2";

// Process-wide state of the binding.
struct BindingState {
    std::mutex lock;  // serialises loading and unloading
    std::atomic<bool> loaded{false};
    std::atomic<int> loadCount{0};
    void* handle = nullptr;
    std::string path;
    std::string folder;
    // Guarded calls read these slots without taking the lock, so each one is atomic. A null slot
    // means the library is not loaded or does not export that name.
    std::array<std::atomic<void*>, eEntryCount> table{};
    std::vector<void (*)()> unloadHooks;
};

// Created on first use and never destroyed, so documents released while the
// program ends can still reach the guarded calls.
BindingState& State() {
    static BindingState* const state = new BindingState;
    return *state;
}

template <class Sig>
Sig* Raw(Entry e) {
    // Relaxed order is enough here: the caller has either seen loaded as true with acquire order
    // or holds the lock. Sig may also be the type of an exported variable, as xmlFree uses it, and
    // then the result points to that variable.
    return reinterpret_cast<Sig*>(State().table[e].load(std::memory_order_relaxed));
}

// The entry point after making sure the library is loaded; null when the
// library or the entry is missing.
template <class Sig>
Sig* Fn(Entry e) {
    // Loading on demand means that a guarded call made after an unload opens the library again.
    // Once it is loaded, this costs one atomic read.
    if (!LoadLibXml2Interface()) return nullptr;
    return Raw<Sig>(e);
}

std::string ModulePath(void* handle) {
    link_map* map = nullptr;
    // Any failure gives an empty path and does not fail the load, since the path is only reported.
    if (!handle || ::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
    return std::string(map->l_name).substr(0, 1024);
}

void SetThroughAccessor(Entry accessor, int value) {
    // The accessor is called anew for each write because libxml2 may keep these defaults per
    // thread, so an address fetched in one thread could be wrong in another.
    if (auto f = Fn<int*()>(accessor))
        if (int* target = f()) *target = value;
}

}  // namespace

// --- Loading ----------------------------------------------------------------

bool LoadLibXml2Interface() {
    BindingState& s = State();
    // The usual case ends here without the lock. The acquire read pairs with the release store at
    // the end of the load, so a thread that sees true also sees the filled table and the finished
    // initialisation.
    if (s.loaded.load(std::memory_order_acquire)) return true;
    std::lock_guard guard(s.lock);
    // Another thread may have finished the load while this one waited.
    if (s.loaded.load(std::memory_order_acquire)) return true;
    // With folder "/opt/xml" the path becomes "/opt/xml/libxml2.so.2". With an empty folder the
    // bare name is passed, and dlopen uses its search path only for a name without a slash.
    std::string path = s.folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += kLibraryName;
    // RTLD_NOW resolves the library's own undefined functions at once, so a broken dependency
    // fails here and not in the middle of a later call. RTLD_LOCAL keeps its symbols from serving
    // other libraries loaded afterwards.
    s.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!s.handle) {
        s.path.clear();
        return false;
    }
    s.path = ModulePath(s.handle);
    // A name the library does not export leaves a null slot and the load still succeeds; only the
    // guarded call for that entry then returns its fallback.
    for (std::size_t i = 0; i < eEntryCount; ++i)
        s.table[i].store(::dlsym(s.handle, kEntryNames[i]), std::memory_order_relaxed);
    // These go through Raw because the lock is held and loaded is still false: Fn would enter
    // LoadLibXml2Interface again and block on the same mutex.
    for (Entry init : {exmlInitCharEncodingHandlers, exmlInitGlobals, exmlInitThreads, exmlInitParser})
        if (auto f = Raw<void()>(init)) f();
    s.loadCount.fetch_add(1);
    // Published last, after binding and initialisation, so no other thread can call into a
    // half-prepared library.
    s.loaded.store(true, std::memory_order_release);
    return true;
}

// Works in two locked steps with the hooks between them. Guarded calls take no lock, so no other
// thread may be using the library or its objects at this time. The hooks stay registered and run
// again at the next unload.
void UnloadLibXml2Interface() {
    BindingState& s = State();
    // The hooks run outside the lock: they free through the guarded calls,
    // which find the library still loaded.
    std::vector<void (*)()> hooks;
    {
        std::lock_guard guard(s.lock);
        if (!s.loaded.load(std::memory_order_acquire)) return;
        // The list is copied so that a hook may register another one without blocking on the lock
        // or disturbing the loop; such an addition runs only at the next unload.
        hooks = s.unloadHooks;
    }
    for (auto hook : hooks) hook();
    std::lock_guard guard(s.lock);
    // Checked again because another thread may have completed an unload while the hooks ran
    // without the lock; a second pass would close a handle already given up.
    if (!s.loaded.load(std::memory_order_acquire)) return;
    if (auto f = Raw<void()>(exmlCleanupParser)) f();
    if (auto f = Raw<void()>(exmlCleanupThreads)) f();
    // The slots are emptied and the flag lowered before dlclose, since the addresses may be
    // invalid once the library is gone. A lookup that falls between the two steps finds null and
    // returns its fallback.
    for (auto& entry : s.table) entry.store(nullptr, std::memory_order_relaxed);
    s.loaded.store(false, std::memory_order_release);
    ::dlclose(s.handle);
    s.handle = nullptr;
    s.path.clear();
}

void AddLibXml2UnloadHook(void (*hook)()) {
    BindingState& s = State();
    std::lock_guard guard(s.lock);
    // Hooks are compared by function address and run in the order they were first added.
    // Registering one does not load the library.
    if (std::find(s.unloadHooks.begin(), s.unloadHooks.end(), hook) == s.unloadHooks.end())
        s.unloadHooks.push_back(hook);
}

bool IsLibXml2InterfaceLoaded() { return State().loaded.load(std::memory_order_acquire); }

void SetLibXml2InterfaceFolder(std::string folder) {
    BindingState& s = State();
    std::lock_guard guard(s.lock);
    s.folder = std::move(folder);
}

std::string LibXml2InterfaceFolder() {
    BindingState& s = State();
    std::lock_guard guard(s.lock);
    return s.folder;
}

std::string LibXml2LibraryPath() {
    BindingState& s = State();
    // The lock is needed because loading and unloading rewrite this string; the flag and the
    // counter are atomic and are read without it.
    std::lock_guard guard(s.lock);
    return s.path;
}

int LibXml2InterfaceLoadCount() { return State().loadCount.load(); }

// --- Guarded calls ---------------------------------------------------------------

// Each forwards to its entry point, or returns `fallback` (nothing for void).
#define VREL_GUARDED(Ret, Name, fallback, Params, Args) \
    Ret Name Params {                                     \
        if (auto f = Fn<Ret Params>(e##Name)) return f Args; \
        return fallback;                                  \
    }
#define VREL_GUARDED_VOID(Name, Params, Args)          \
    void Name Params {                                  \
        if (auto f = Fn<void Params>(e##Name)) f Args;  \
    }

// The parameter list in parentheses serves twice, as the wrapper's own parameters and as the
// function type given to Fn. The bound address is cast to that type with no check, so return type
// and parameters must match the libxml2 declaration exactly.
VREL_GUARDED(xmlDocPtr, xmlParseDoc, nullptr, (const xmlChar* cur), (cur))
VREL_GUARDED(xmlDocPtr, xmlNewDoc, nullptr, (const xmlChar* version), (version))
VREL_GUARDED(xmlDocPtr, xmlReadMemory, nullptr,
             (const char* buffer, int size, const char* url, const char* encoding, int options),
             (buffer, size, url, encoding, options))
VREL_GUARDED(xmlNodePtr, xmlDocGetRootElement, nullptr, (const xmlDoc* doc), (doc))
VREL_GUARDED(xmlNodePtr, xmlDocSetRootElement, nullptr, (xmlDocPtr doc, xmlNodePtr root), (doc, root))
VREL_GUARDED(xmlNodePtr, xmlDocCopyNode, nullptr, (xmlNodePtr node, xmlDocPtr doc, int recursive),
             (node, doc, recursive))
VREL_GUARDED(xmlNodePtr, xmlCopyNode, nullptr, (xmlNodePtr node, int recursive), (node, recursive))
VREL_GUARDED(xmlNodePtr, xmlAddChildList, nullptr, (xmlNodePtr parent, xmlNodePtr cur), (parent, cur))
VREL_GUARDED(xmlNsPtr, xmlNewNs, nullptr, (xmlNodePtr node, const xmlChar* href, const xmlChar* prefix),
             (node, href, prefix))
VREL_GUARDED(xmlErrorPtr, xmlGetLastError, nullptr, (), ())
VREL_GUARDED(xmlSchemaParserCtxtPtr, xmlSchemaNewParserCtxt, nullptr, (const char* url), (url))
VREL_GUARDED(xmlSchemaPtr, xmlSchemaParse, nullptr, (xmlSchemaParserCtxtPtr ctxt), (ctxt))
VREL_GUARDED(xmlSchemaValidCtxtPtr, xmlSchemaNewValidCtxt, nullptr, (xmlSchemaPtr schema), (schema))
VREL_GUARDED(xmlBufferPtr, xmlBufferCreate, nullptr, (), ())
VREL_GUARDED(xmlSaveCtxtPtr, xmlSaveToBuffer, nullptr, (xmlBufferPtr buffer, const char* encoding, int options),
             (buffer, encoding, options))
VREL_GUARDED(xmlChar*, xmlGetNoNsProp, nullptr, (const xmlNode* node, const xmlChar* name), (node, name))

VREL_GUARDED(int, xmlC14NDocDumpMemory, -1,
             (xmlDocPtr doc, xmlNodeSetPtr nodes, int mode, xmlChar** inclusiveNsPrefixes, int withComments,
              xmlChar** docTextPtr),
             (doc, nodes, mode, inclusiveNsPrefixes, withComments, docTextPtr))
VREL_GUARDED(int, xmlC14NExecute, -1,
             (xmlDocPtr doc, xmlC14NIsVisibleCallback isVisible, void* userData, int mode,
              xmlChar** inclusiveNsPrefixes, int withComments, xmlOutputBufferPtr buf),
             (doc, isVisible, userData, mode, inclusiveNsPrefixes, withComments, buf))
VREL_GUARDED(xmlOutputBufferPtr, xmlAllocOutputBuffer, nullptr, (xmlCharEncodingHandlerPtr encoder), (encoder))
VREL_GUARDED(const xmlChar*, xmlOutputBufferGetContent, nullptr, (xmlOutputBufferPtr out), (out))
VREL_GUARDED(std::size_t, xmlOutputBufferGetSize, 0, (xmlOutputBufferPtr out), (out))
VREL_GUARDED(int, xmlOutputBufferClose, -1, (xmlOutputBufferPtr out), (out))
VREL_GUARDED(int, xmlSchemaValidateDoc, -1, (xmlSchemaValidCtxtPtr ctxt, xmlDocPtr doc), (ctxt, doc))
VREL_GUARDED(int, xmlNodeDump, -1, (xmlBufferPtr buf, xmlDocPtr doc, xmlNodePtr cur, int level, int format),
             (buf, doc, cur, level, format))
VREL_GUARDED(int, xmlSubstituteEntitiesDefault, -1, (int value), (value))
VREL_GUARDED(long, xmlSaveDoc, -1, (xmlSaveCtxtPtr ctxt, xmlDocPtr doc), (ctxt, doc))
VREL_GUARDED(long, xmlSaveTree, -1, (xmlSaveCtxtPtr ctxt, xmlNodePtr node), (ctxt, node))
VREL_GUARDED(int, xmlSaveClose, -1, (xmlSaveCtxtPtr ctxt), (ctxt))

VREL_GUARDED_VOID(xmlCleanupParser, (), ())
VREL_GUARDED_VOID(xmlCleanupThreads, (), ())
VREL_GUARDED_VOID(xmlDocDumpMemory, (xmlDocPtr doc, xmlChar** mem, int* size), (doc, mem, size))
VREL_GUARDED_VOID(xmlNodeSetContent, (xmlNodePtr node, const xmlChar* content), (node, content))
VREL_GUARDED_VOID(xmlUnlinkNode, (xmlNodePtr node), (node))
VREL_GUARDED_VOID(xmlFreeNode, (xmlNodePtr node), (node))
VREL_GUARDED_VOID(xmlFreeDoc, (xmlDocPtr doc), (doc))
VREL_GUARDED_VOID(xmlResetLastError, (), ())
VREL_GUARDED_VOID(xmlSchemaFreeParserCtxt, (xmlSchemaParserCtxtPtr ctxt), (ctxt))
VREL_GUARDED_VOID(xmlSchemaFreeValidCtxt, (xmlSchemaValidCtxtPtr ctxt), (ctxt))
VREL_GUARDED_VOID(xmlSchemaFree, (xmlSchemaPtr schema), (schema))
VREL_GUARDED_VOID(xmlBufferFree, (xmlBufferPtr buf), (buf))

#undef VREL_GUARDED
#undef VREL_GUARDED_VOID

void xmlFree(void* mem) {
    // The library exports a variable holding its release function.
    if (xmlFreeFunc* variable = Fn<xmlFreeFunc>(exmlFree))
        if (*variable) (*variable)(mem);
}

// Each setter loads the library when needed. The binding keeps no copy of the value, so nothing
// applies it again after an unload and a new load.
void SetXmlLoadExtDtdDefaultValue(int value) { SetThroughAccessor(e__xmlLoadExtDtdDefaultValue, value); }
void SetXmlIndentTreeOutput(int value) { SetThroughAccessor(e__xmlIndentTreeOutput, value); }
void SetXmlSaveNoEmptyTags(int value) { SetThroughAccessor(e__xmlSaveNoEmptyTags, value); }

}  // namespace vrel::VrelLibXml2

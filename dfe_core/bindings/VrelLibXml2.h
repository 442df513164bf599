// Run-time binding of libxml2 for the XML signing back-end.
//
// libxml2 is not linked: the first guarded call (or LoadLibXml2Interface)
// opens "libxml2.so.2" with dlopen, binds its entry points by name and
// initialises the library once. libxml2's headers give the types only. Every
// guarded call has the name of the libxml2 function it forwards to and returns
// a neutral result (nil, -1, nothing) when the library or that entry point is
// missing; nothing here throws.
//
// Call the guarded functions qualified (VrelLibXml2::xmlFreeDoc): libxml2's
// headers declare functions of the same names in the global namespace.
#pragma once

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlschemas.h>

#include <cstddef>
#include <string>

namespace vrel::VrelLibXml2 {

// --- Loading ----------------------------------------------------------------

// True when the library is loaded, loading it when needed. A failed load
// leaves nothing loaded and the next call tries again.
bool LoadLibXml2Interface();
// Runs the unload hooks, then cleans the library up, clears the table and
// releases it.
void UnloadLibXml2Interface();
// Adds a hook UnloadLibXml2Interface runs first, while the library is still
// loaded, so that what was made through the library is freed through it
// before it goes. Adding the same hook again changes nothing.
void AddLibXml2UnloadHook(void (*hook)());
bool IsLibXml2InterfaceLoaded();
// Folder the library is loaded from (empty: the dynamic loader's search); a
// "/" is added when missing. Takes effect on the next load.
void SetLibXml2InterfaceFolder(std::string folder);
std::string LibXml2InterfaceFolder();
// Full path of the loaded library; empty when not loaded.
std::string LibXml2LibraryPath();
// How many times the library was loaded and initialised since the program
// began (a diagnostic: two threads racing for the first call load once).
int LibXml2InterfaceLoadCount();

// --- Guarded calls ---------------------------------------------------------------

// nil when missing.
xmlDocPtr xmlParseDoc(const xmlChar* cur);
xmlDocPtr xmlNewDoc(const xmlChar* version);
xmlDocPtr xmlReadMemory(const char* buffer, int size, const char* url, const char* encoding, int options);
xmlNodePtr xmlDocGetRootElement(const xmlDoc* doc);
xmlNodePtr xmlDocSetRootElement(xmlDocPtr doc, xmlNodePtr root);
xmlNodePtr xmlDocCopyNode(xmlNodePtr node, xmlDocPtr doc, int recursive);
xmlNodePtr xmlCopyNode(xmlNodePtr node, int recursive);
xmlNodePtr xmlAddChildList(xmlNodePtr parent, xmlNodePtr cur);
xmlNsPtr xmlNewNs(xmlNodePtr node, const xmlChar* href, const xmlChar* prefix);
xmlErrorPtr xmlGetLastError();
void xmlResetLastError();
xmlSchemaParserCtxtPtr xmlSchemaNewParserCtxt(const char* url);
xmlSchemaPtr xmlSchemaParse(xmlSchemaParserCtxtPtr ctxt);
xmlSchemaValidCtxtPtr xmlSchemaNewValidCtxt(xmlSchemaPtr schema);
xmlBufferPtr xmlBufferCreate();
xmlSaveCtxtPtr xmlSaveToBuffer(xmlBufferPtr buffer, const char* encoding, int options);
// The attribute's value without namespace (the caller frees it with xmlFree).
xmlChar* xmlGetNoNsProp(const xmlNode* node, const xmlChar* name);
// An output buffer in memory (no encoder: the bytes as written).
xmlOutputBufferPtr xmlAllocOutputBuffer(xmlCharEncodingHandlerPtr encoder);
const xmlChar* xmlOutputBufferGetContent(xmlOutputBufferPtr out);
// 0 when missing.
std::size_t xmlOutputBufferGetSize(xmlOutputBufferPtr out);

// -1 when missing.
int xmlC14NDocDumpMemory(xmlDocPtr doc, xmlNodeSetPtr nodes, int mode, xmlChar** inclusiveNsPrefixes,
                         int withComments, xmlChar** docTextPtr);
// Canonical form of the nodes isVisible accepts, written to buf.
int xmlC14NExecute(xmlDocPtr doc, xmlC14NIsVisibleCallback isVisible, void* userData, int mode,
                   xmlChar** inclusiveNsPrefixes, int withComments, xmlOutputBufferPtr buf);
int xmlSchemaValidateDoc(xmlSchemaValidCtxtPtr ctxt, xmlDocPtr doc);
int xmlOutputBufferClose(xmlOutputBufferPtr out);
int xmlNodeDump(xmlBufferPtr buf, xmlDocPtr doc, xmlNodePtr cur, int level, int format);
int xmlSubstituteEntitiesDefault(int value);
long xmlSaveDoc(xmlSaveCtxtPtr ctxt, xmlDocPtr doc);
// One node and what lies below it, without a declaration.
long xmlSaveTree(xmlSaveCtxtPtr ctxt, xmlNodePtr node);
int xmlSaveClose(xmlSaveCtxtPtr ctxt);

// Nothing happens when missing.
void xmlCleanupParser();
void xmlCleanupThreads();
void xmlDocDumpMemory(xmlDocPtr doc, xmlChar** mem, int* size);
void xmlNodeSetContent(xmlNodePtr node, const xmlChar* content);
void xmlUnlinkNode(xmlNodePtr node);
void xmlFreeNode(xmlNodePtr node);
void xmlFreeDoc(xmlDocPtr doc);
// Calls the release function held in the library's exported variable.
void xmlFree(void* mem);
void xmlSchemaFreeParserCtxt(xmlSchemaParserCtxtPtr ctxt);
void xmlSchemaFreeValidCtxt(xmlSchemaValidCtxtPtr ctxt);
void xmlSchemaFree(xmlSchemaPtr schema);
void xmlBufferFree(xmlBufferPtr buf);

// Setters of libxml2's thread-wide defaults, writing through the accessor of
// the same name; nothing happens when the accessor is missing.
void SetXmlLoadExtDtdDefaultValue(int value);
void SetXmlIndentTreeOutput(int value);
void SetXmlSaveNoEmptyTags(int value);

}  // namespace vrel::VrelLibXml2

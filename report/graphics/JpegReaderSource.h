// libjpeg's source of a file read piece by piece (TPictureReader): the
// decoder takes each piece as it comes, and the file is never held whole
// unless the picture keeps it.
#pragma once

#include <cstdio>
#include <exception>
#include <string>

#include <jpeglib.h>

#include "report/graphics/PictureReader.h"

namespace vrel {

// Set as a decompressor's src. A read that fails ends the decode as
// libjpeg's errors do (JERR_FILE_READ), its exception kept in readError for
// the caller to raise; a file that ends early gets the end-of-data warning
// and the end marker, as libjpeg's memory source gives them.
struct TJpegReaderSource {
    TJpegReaderSource(TPictureReader& reader, std::string* whole);
    jpeg_source_mgr base{};  // first: libjpeg's pointer to it is one to this
    TPictureReader* reader;
    // While set, every piece read is appended here, the reader's current
    // piece first: a picture kept at its own size keeps its file.
    std::string* whole;
    std::exception_ptr readError;
};

}  // namespace vrel

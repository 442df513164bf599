// JPEG files made of red, green and blue rows as they come, through libjpeg:
// the picture itself is never held, only the file as it grows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vrel {

struct TJpegFile;

// Writes one file of width x height pixels at a quality (1 to 100): baseline,
// YCbCr with the colours sampled at half the resolution each way, a JFIF
// header (libjpeg's defaults for colour pictures). The rows are given from
// the top; the file is taken once the last one was written.
class TJpegWriter {
public:
    TJpegWriter(int width, int height, int quality);
    ~TJpegWriter();
    TJpegWriter(const TJpegWriter&) = delete;
    TJpegWriter& operator=(const TJpegWriter&) = delete;

    // The next row: width pixels of 3 bytes. False once the encoder has
    // failed (Failure says why; the rows given after that are ignored), or
    // when every row was written already.
    bool AddRow(const std::uint8_t* rgb);
    // The file, once every row was written, with its coding; raises
    // EInvalidGraphic when the encoder failed or rows are missing.
    std::shared_ptr<const TJpegFile> Finish();
    // Why the encoder failed (empty while it has not).
    const std::string& Failure() const;

private:
    struct TState;  // libjpeg's, kept out of this header
    std::unique_ptr<TState> state_;
};

// The file of a whole picture held as rows of red, green and blue bytes
// (width x height x 3), made with TJpegWriter; raises EInvalidGraphic for an
// empty picture or when the encoder fails.
std::shared_ptr<const TJpegFile> EncodeJpeg(const std::uint8_t* rgb, int width, int height, int quality);

}  // namespace vrel

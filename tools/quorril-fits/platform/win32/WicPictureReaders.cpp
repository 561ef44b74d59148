// Grey PNG and TIFF pictures to save on Windows, decoded by the Windows Imaging Component.
// WIC gives the samples in the machine's byte order, 1, 2 and 4-bit grey widened to 8 bits
// as libpng widens them on Linux (0 and 255 for 1 bit). Rows go into a spill file a band
// at a time as they are decoded, as on Linux. For a TIFF, its tags (photometric, sample
// format, tiles) are read through WIC's metadata so that it is refused in the same words.
// WIC has no 32-bit integer grey: a TIFF page of such samples goes to the host's own reader
// (pictures/Tiff32Reader.h) before WIC opens the file. WIC never walks a TIFF's chain of
// directories (Wine's crashes on some, and counts a loop as 65535 pages): the host counts the
// pages as libtiff does (pictures/TiffChain.h), and WIC reads the file through a stream that
// shows it a TIFF of the chosen page alone.
#include <windows.h>
#include <wincodec.h>

#include <string>
#include <vector>

#include "HostError.h"
#include "PlatformCalls.h"
#include "Progress.h"
#include "pictures/PictureRows.h"
#include "pictures/RowSpill.h"
#include "pictures/TiffChain.h"
#include "pictures/Tiff32Reader.h"
#include "pictures/Turn.h"
#include "platform/win32/WideNames.h"

namespace {

// Rows are decoded about a MiB at a time.
const size_t BAND_BYTES = 1 << 20;

template <typename T>
struct Com {
    T* p = nullptr;
    ~Com() {
        if (p) p->Release();
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
};

std::string hresultText(HRESULT hr) {
    char text[32];
    snprintf(text, sizeof text, "0x%08lX", (unsigned long)hr);
    return std::string("WIC error ") + text;
}

IWICImagingFactory* factory() {
    static IWICImagingFactory* made = nullptr;
    if (!made) {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IWICImagingFactory, (void**)&made))) {
            made = nullptr;
        }
    }
    return made;
}

// The input as a TIFF of one page: the header's first-directory offset names the page's
// directory, and that directory's next-directory offset reads 0. Read-only.
class OnePageTiff final : public IStream {
public:
    OnePageTiff(const InputFile& input, const TiffChain& chain) : input(input) {
        for (int k = 0; k < 4; ++k) {
            first[k] = (uint8_t)(chain.pageAt >> (chain.bigEndian ? 24 - 8 * k : 8 * k));
        }
        nextAt = chain.nextAt;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
            *out = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)InterlockedIncrement(&references); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG left = InterlockedDecrement(&references);
        if (left == 0) delete this;
        return (ULONG)left;
    }

    HRESULT STDMETHODCALLTYPE Read(void* into, ULONG count, ULONG* done) override {
        uint64_t size = (uint64_t)input.size;
        ULONG got = 0;
        if (at < size) {
            uint64_t most = size - at;
            ULONG wanted = most < count ? (ULONG)most : count;
            while (got < wanted) {
                int64_t n = readFileAt(input.fd, (uint8_t*)into + got, wanted - got,
                                       (int64_t)(at + got));
                if (n < 0) {
                    if (done) *done = 0;
                    return STG_E_READFAULT;
                }
                if (n == 0) break;
                got += (ULONG)n;
            }
        }
        patch((uint8_t*)into, got, 4, first);
        static const uint8_t none[4] = {};
        patch((uint8_t*)into, got, nextAt, none);
        at += got;
        if (done) *done = got;
        return got == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* now) override {
        int64_t from = origin == STREAM_SEEK_SET ? 0
                       : origin == STREAM_SEEK_CUR ? (int64_t)at
                       : origin == STREAM_SEEK_END ? input.size
                                                   : -1;
        // Neither before the start nor beyond what a signed offset holds.
        if (from < 0 || (move.QuadPart < 0 && -(move.QuadPart + 1) >= from) ||
            (move.QuadPart > 0 && move.QuadPart > INT64_MAX - from)) {
            return STG_E_INVALIDFUNCTION;
        }
        at = (uint64_t)(from + move.QuadPart);
        if (now) now->QuadPart = at;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                     ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        memset(stat, 0, sizeof *stat);
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = (ULONGLONG)input.size;
        stat->grfMode = STGM_READ;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

private:
    ~OnePageTiff() = default;

    // The four bytes `with` in place of the file's at `offset`, where the read took them.
    void patch(uint8_t* bytes, ULONG got, uint64_t offset, const uint8_t* with) const {
        for (uint64_t k = 0; k < 4; ++k) {
            if (offset + k >= at && offset + k < at + got) bytes[offset + k - at] = with[k];
        }
    }

    const InputFile& input;
    uint8_t first[4];
    uint64_t nextAt;
    uint64_t at = 0;
    LONG references = 1;
};

// A TIFF tag of the first directory, as a number; false when the file has none.
bool tiffTag(IWICBitmapFrameDecode* frame, int tag, unsigned* value) {
    Com<IWICMetadataQueryReader> reader;
    if (FAILED(frame->GetMetadataQueryReader(&reader))) return false;
    wchar_t query[32];
    swprintf(query, 32, L"/ifd/{ushort=%d}", tag);
    PROPVARIANT v;
    PropVariantInit(&v);
    bool found = SUCCEEDED(reader->GetMetadataByName(query, &v));
    if (found) {
        switch (v.vt) {
        case VT_UI2: *value = v.uiVal; break;
        case VT_UI4: *value = v.ulVal; break;
        case VT_UI1: *value = v.bVal; break;
        case VT_UI2 | VT_VECTOR: *value = v.caui.cElems ? v.caui.pElems[0] : 0; break;
        default: found = false;
        }
    }
    PropVariantClear(&v);
    return found;
}

// Up to count bytes of the input from offset, fewer where it ends.
std::string bytesAt(const InputFile& input, int64_t offset, size_t count) {
    std::string bytes(count, '\0');
    int64_t got = readFileAt(input.fd, &bytes[0], count, offset);
    bytes.resize(got > 0 ? (size_t)got : 0);
    return bytes;
}

// Whether the input begins as a PNG or a TIFF does: WIC calls a file of the format that it
// cannot decode (cut short, say) of no format it knows.
bool beginsAs(const InputFile& input, bool tiff) {
    std::string head = bytesAt(input, 0, 8);
    if (tiff) return head.compare(0, 4, "II*\0", 4) == 0 || head.compare(0, 4, "MM\0*", 4) == 0;
    return head == std::string("\x89PNG\r\n\x1a\n", 8);
}

uint32_t bigEndian32(const std::string& b, size_t at) {
    return (uint32_t)(uint8_t)b[at] << 24 | (uint32_t)(uint8_t)b[at + 1] << 16 |
           (uint32_t)(uint8_t)b[at + 2] << 8 | (uint8_t)b[at + 3];
}

// Whether a grey PNG has an alpha channel, its own (colour type 4) or a transparent level (a
// tRNS chunk before the image data), as libpng tells on Linux: WIC gives a grey picture with
// alpha in a colour format, and may give one with tRNS as plain grey.
bool pngHasAlpha(const InputFile& input) {
    std::string header = bytesAt(input, 8, 8 + 13);
    if (header.size() < 21 || header.compare(4, 4, "IHDR") != 0) return false;
    uint8_t colourType = (uint8_t)header[17];
    if (colourType != 0) return colourType == 4;
    int64_t at = 8;
    for (int chunks = 0; chunks < 1000 && at + 8 <= input.size; ++chunks) {
        std::string chunk = bytesAt(input, at, 8);
        if (chunk.size() < 8 || chunk.compare(4, 4, "IDAT") == 0) return false;
        if (chunk.compare(4, 4, "tRNS") == 0) return true;
        at += 12 + (int64_t)bigEndian32(chunk, 0);
    }
    return false;
}

struct Layout {
    int32_t bits = 8;
    int32_t packed = 8;  // bits a sample as WIC gives them: 1, 2 and 4 are widened to 8
    bool known = true;
};

Layout layoutOf(const WICPixelFormatGUID& f) {
    Layout l;
    if (f == GUID_WICPixelFormat8bppGray) return l;
    if (f == GUID_WICPixelFormat16bppGray) {
        l.bits = 16;
        return l;
    }
    if (f == GUID_WICPixelFormatBlackWhite || f == GUID_WICPixelFormat2bppGray ||
        f == GUID_WICPixelFormat4bppGray) {
        l.packed = f == GUID_WICPixelFormatBlackWhite ? 1 : f == GUID_WICPixelFormat2bppGray ? 2 : 4;
        return l;
    }
    l.known = false;
    return l;
}

std::unique_ptr<PictureRows> readWithWic(const InputFile& input, const ShapeCheck& check,
                                         bool tiff, int32_t page) {
    const char* kind = tiff ? "TIFF" : "PNG";
    IWICImagingFactory* wic = factory();
    if (!wic) refusePicture(input, "the Windows Imaging Component cannot be started");
    Com<IWICBitmapDecoder> decoder;
    HRESULT hr;
    if (tiff) {
        TiffChain chain = walkTiffChain(input, page);
        checkPageChoice(input, chain.pages, page);
        Com<IStream> stream;
        stream.p = new OnePageTiff(input, chain);
        hr = wic->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand,
                                          &decoder);
    } else {
        hr = wic->CreateDecoderFromFilename(wideName(input.name).c_str(), nullptr, GENERIC_READ,
                                            WICDecodeMetadataCacheOnDemand, &decoder);
    }
    GUID container;
    if (SUCCEEDED(hr) && SUCCEEDED(decoder->GetContainerFormat(&container)) &&
        container != (tiff ? GUID_ContainerFormatTiff : GUID_ContainerFormatPng)) {
        hr = WINCODEC_ERR_UNKNOWNIMAGEFORMAT;
    }
    if ((hr == WINCODEC_ERR_COMPONENTNOTFOUND || hr == WINCODEC_ERR_UNKNOWNIMAGEFORMAT) &&
        !beginsAs(input, tiff)) {
        refusePicture(input, std::string("it is not a ") + kind + " file");
    }
    auto damaged = [&](HRESULT why) {
        refusePicture(input, shortReadReason(input, "it is damaged or truncated (" +
                                                        hresultText(why) + ")"));
    };
    if (FAILED(hr)) damaged(hr);
    Com<IWICBitmapFrameDecode> frame;
    if (FAILED(hr = decoder->GetFrame(0, &frame))) damaged(hr);
    Turn turn;
    if (tiff) {
        // A value beyond TIFF's eight is read as 1 (as stored), as libtiff reads it on Linux.
        unsigned orientation = 1;
        tiffTag(frame.p, 274, &orientation);
        if (!turnOfOrientation((int32_t)orientation, &turn)) turnOfOrientation(1, &turn);
        unsigned photometric = 1, format = 1, samples = 1, tileWidth = 0;
        tiffTag(frame.p, 277, &samples);
        if (tiffTag(frame.p, 262, &photometric) && (samples != 1 || photometric > 1)) {
            refusePicture(input, samples == 2 ? "it has an alpha channel; only grey pictures "
                                                "without one are saved"
                                              : "it is a colour picture; only grey pictures are saved");
        }
        if (photometric == 0) refusePicture(input, "it stores white as 0; only black as 0 is read");
        if (tiffTag(frame.p, 339, &format) && format != 1) {
            unsigned bits = 0;
            tiffTag(frame.p, 258, &bits);
            refuseTiffSamples(input, bits, format);
        }
        if (tiffTag(frame.p, 322, &tileWidth)) {
            refusePicture(input, "it is tiled; only TIFF files in strips are read");
        }
    }
    UINT width = 0, height = 0;
    if (FAILED(hr = frame->GetSize(&width, &height))) damaged(hr);
    WICPixelFormatGUID format;
    if (FAILED(hr = frame->GetPixelFormat(&format))) damaged(hr);
    Layout layout = layoutOf(format);
    if (!tiff && pngHasAlpha(input)) {
        refusePicture(input, "it has an alpha channel; only grey pictures without one are saved");
    }
    if (!layout.known) {
        refusePicture(input, "it is a colour picture; only grey pictures are saved");
    }
    if (width > INT32_MAX || height > INT32_MAX) refusePicture(input, "it is too large");
    if (width == 0 || height == 0) {
        refusePicture(input, "it is empty (" + std::to_string(width) + " x " +
                                 std::to_string(height) + " samples)");
    }

    std::unique_ptr<SpilledRows> rows(new SpilledRows(input));
    PictureShape& shape = rows->shape;
    shape.width = (int32_t)width;
    shape.height = (int32_t)height;
    shape.bits = layout.bits;
    PictureShape seen = shape;  // as the picture is meant to be seen
    if (turn.transposed) std::swap(seen.width, seen.height);
    check(seen);
    size_t rowBytes = shape.rowBytes();
    if (rowBytes > UINT32_MAX / 2) refusePicture(input, "it is too large");
    // Samples of fewer than 8 bits come packed, the first in the high bits of a byte; each
    // is widened to 8 bits by repeating its bits, as libpng widens grey.
    size_t stride = layout.packed < 8 ? ((size_t)shape.width * (size_t)layout.packed + 7) / 8 : rowBytes;
    int most = (1 << layout.packed) - 1;
    std::vector<uint8_t> widened(layout.packed < 8 ? rowBytes : 0);
    rows->spill.reset(new RowSpill(rowBytes, shape.height, input.name + " cannot be saved"));
    int32_t band = (int32_t)(BAND_BYTES / rowBytes);
    if (band < 1) band = 1;
    std::vector<uint8_t> bytes;
    Progress progress("reading " + input.name, shape.height);
    for (int32_t y = 0; y < shape.height; y += band) {
        int32_t count = shape.height - y < band ? shape.height - y : band;
        bytes.resize(stride * (size_t)count);
        WICRect rect = {0, y, shape.width, count};
        if (FAILED(hr = frame->CopyPixels(&rect, (UINT)stride, (UINT)bytes.size(), bytes.data()))) {
            damaged(hr);
        }
        for (int32_t k = 0; k < count; ++k) {
            const uint8_t* row = bytes.data() + stride * (size_t)k;
            if (layout.packed < 8) {
                for (int32_t x = 0; x < shape.width; ++x) {
                    size_t bit = (size_t)x * (size_t)layout.packed;
                    int v = (row[bit / 8] >> (8 - layout.packed - (int)(bit % 8))) & most;
                    widened[(size_t)x] = (uint8_t)(v * 255 / most);
                }
                row = widened.data();
            }
            addRowToRange(shape, row, &rows->range);
            rows->spill->append(row);
            progress.stepDone();
        }
    }
    rows->finishTurned(turn);
    return std::unique_ptr<PictureRows>(rows.release());
}

}  // namespace

std::unique_ptr<PictureRows> readPngRows(const InputFile& input, const ShapeCheck& check) {
    return readWithWic(input, check, false, 0);
}

std::unique_ptr<PictureRows> readTiffRows(const InputFile& input, int32_t page,
                                          const ShapeCheck& check) {
    // Chosen before WIC reads the file, so that a damaged page of such samples is refused
    // in the reader's words.
    if (tiffPageHas32BitIntegers(input, page)) return readTiff32Rows(input, page, check);
    return readWithWic(input, check, true, page);
}

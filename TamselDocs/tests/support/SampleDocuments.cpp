#include "support/SampleDocuments.h"

#include "bytes/ByteWriter.h"
#include "media/MacPaint.h"

namespace tamsel::testing {

MacFile macPaintFile() {
    Bytes bits(MacPaint::pictureBytes, 0);
    for (int row = 100; row < 300; ++row)
        for (int col = 10; col < 40; col += 4) bits[row * MacPaint::rowBytes + col] = 0xFF;
    MacFile file;
    file.name = "Bars";
    file.data = MacPaint::encode(bits);
    file.finder.type = FourCC("PNTG");
    file.finder.creator = FourCC("MPNT");
    return file;
}

Bytes linesPICT() {
    ByteWriter w;
    w.zeros(512);
    w.u16(0);      // picture size, unused for version 2
    w.u16(0);      // frame: top, left, bottom, right
    w.u16(0);
    w.u16(200);
    w.u16(200);
    w.u16(0x0011); // version 2
    w.u16(0x02FF);
    w.u16(0x0C00); // header: version -2, 72 dpi, the frame
    w.u32(0xFFFE0000);
    w.u32(0x00480000);
    w.u32(0x00480000);
    w.u16(0);
    w.u16(0);
    w.u16(200);
    w.u16(200);
    w.u32(0);
    w.u16(0x0007); // pen size 2 x 2
    w.u16(2);
    w.u16(2);
    for (int i = 0; i < 10; ++i) {
        w.u16(0x0020); // line from (v, h) to (v, h)
        w.u16(static_cast<std::uint16_t>(10 + 15 * i));
        w.u16(10);
        w.u16(static_cast<std::uint16_t>(190 - 15 * i));
        w.u16(190);
    }
    w.u16(0x00FF);
    return std::move(w).take();
}

MacFile dataFile(std::string name, Bytes data) {
    MacFile file;
    file.name = std::move(name);
    file.data = std::move(data);
    return file;
}

} // namespace tamsel::testing

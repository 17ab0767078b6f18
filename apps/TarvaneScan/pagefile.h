// A scanned page as the scanner sent it, and its bitmap file.
#pragma once

#include <QString>

#include <vector>

struct RawPage {
    enum Format { Mono, Grey, Rgb };  // 1 bit (set = black), 8 bits grey, 8 bits red, green, blue
    Format format = Grey;
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
    std::vector<unsigned char> data;  // rows top down, bytesPerLine apart
};

// Writes the page as an uncompressed BMP (the palette of 1- and 8-bit pages is black and white
// or 256 greys) under a side name and renames it into place. False with a message on failure.
bool writePageBmp(const RawPage &page, double dpi, const QString &path, QString *error);

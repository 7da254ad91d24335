#pragma once

#include <cstddef>
#include <span>

namespace morvane {

/// Whether an image file holds at least what its header says its pixels take in its own coding. The decoders make room
/// for the pixels a header gives before they read them and read zeros past the end of a file, so that a header of a
/// few bytes would take gigabytes and read as a whole picture. A PNG's image data must inflate to the rows its header
/// gives, with no more after them than the rows again or a small allowance; a JPEG must hold a bit for every block of
/// each component; a Targa, BMP, PNM or Photoshop file must hold its pixels (of a Photoshop file, the planes that the
/// decoder reads), or, where they are coded in runs, the shortest runs that cover them; a GIF must hold the data of its
/// first picture to their end. Other files are left to the decoder.
bool holdsItsPixels(std::span<const std::byte> file);

/// Whether the decoder of OpenEXR files can take the header of one without stopping the program: it asserts that its
/// attribute of tiles has its size and a level mode it knows, and that its type is one it knows and agrees with the
/// tiles, and it takes the first byte of its compression, if there is one or not.
bool exrHeaderCanBeRead(std::span<const std::byte> file);

/// Whether each block of scanlines or tile of an OpenEXR file lies in a chunk of its own within the file. The decoder
/// reads a block wherever its offset points, so that a file of one stored line whose offsets all name it reads as a
/// picture of as many lines as its header gives, each but one never stored. An offset table that its decoder rebuilds
/// itself (a file cut while it was written), and multi-part and deep files, are left to the decoder.
bool exrBlocksAreTheirOwn(std::span<const std::byte> file);

} // namespace morvane

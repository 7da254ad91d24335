#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "libs/ml/core/Filepath.h"
#include "libs/ml/core/Status.h"

namespace OrvelQuorra {

/// Every file-system access of the ML stack. Stateless, so any thread may call it; its operations are virtual so that
/// a derived class may replace them. Reading operations read regular files only, opened without blocking and read up
/// to the size that the file had when it was opened: a FIFO, a device or a folder reads as a file that does not open.
/// Every operation that takes a path reads it as UTF-8 text and throws `std::range_error` for one that is not, before
/// touching a file, except `deleteDir`, `deleteFile` and `readBinaryFileToString`, which take its bytes as they are
/// (`createDir` does too, but asks `pathExists` first).
class FileUtils {
public:
    /// Creates one level of folder unless `pathExists`. Throws `FileException` "Path incorrect : <path>" when the
    /// parent is missing; other failures are ignored.
    virtual void createDir(const Filepath& path);
    /// False only when the path or one of its folders is not there; true also when the query fails otherwise.
    virtual bool pathExists(const Filepath& path);
    /// A binary stream that appends; whether it opened is the caller's to test.
    virtual std::ofstream openFileToStreamBinaryData(const Filepath& path);
    /// False when the stream has no open file, else the stream's good state after writing.
    virtual bool streamBinaryDataToFile(const uint8_t* data, uint64_t size, std::ofstream& stream);
    /// A binary stream that truncates; whether it opened is the caller's to test.
    virtual std::ofstream openFileToWriteBinaryData(const Filepath& path);
    /// True when the file opened and every byte was written and flushed.
    virtual bool writeBinaryDataToFile(const uint8_t* data, uint64_t size, const Filepath& path);
    /// Writes the text up to its first NUL, in text mode, truncating; true when the file opened and took it all.
    virtual bool writeStringToFile(const std::string& text, const Filepath& path);
    /// The whole file and its length in `size`; null, with `size` untouched, when it does not open.
    virtual std::unique_ptr<char[]> readBinaryFileToBuffer(const Filepath& path, uint64_t& size);
    /// The whole file; empty when it does not open.
    virtual std::vector<char> readBinaryFileToVector(const Filepath& path);
    virtual std::vector<uint8_t> readBinaryFileToByteVector(const Filepath& path);
    /// Throws `FileException` "File error!" when the file does not open.
    virtual uint64_t getFileSize(const Filepath& path);
    /// Reads the whole file into `buffer`, which holds at least `getFileSize` bytes; never more than that many.
    /// Throws `FileException` "File error!" when the file does not open.
    virtual void readBinaryFileToAllocated(const Filepath& path, uint64_t& size, char* buffer);
    /// Removes an empty folder; anything else is left alone.
    virtual void deleteDir(const Filepath& path);
    /// Throws `FileException` "Could not delete file : <path>" when removal fails.
    virtual void deleteFile(const Filepath& path);
    /// Unpacks the tar archive of `length` bytes at `archive` (ustar, pax, GNU tar's format with its long names, or
    /// the oldest format) into the folder `dir`, which then names the archive's first folder entry, else the first
    /// folder that a file entry needed (empty without either). Every header is read before anything is written, and
    /// entries are written in order below `dir` only, with the folders they need, never through a link. A refusal
    /// says why in its description and leaves `dir` and the folder as they were: what the extraction wrote is taken
    /// away, and the files that it replaced come back.
    virtual QuorraStatus extractTarball(const uint8_t* archive, uint64_t length, Filepath& dir);
    /// The operations keep the exported order: the destructor comes after `extractTarball`.
    virtual ~FileUtils() = default;
    /// The file's text up to its first NUL. Throws `std::runtime_error` "Failed to open file".
    virtual std::string readBinaryFileToString(const Filepath& path);
    /// The names of the entries of `dir` that match the wild cards `*` and `?` of `pattern`, "." and ".." included,
    /// sorted; empty when the folder cannot be listed. Folders that `pattern` names before its last "/" are searched
    /// below `dir`, and only its last part holds wild cards.
    virtual std::vector<Filepath> findFilesByPattern(Filepath dir, std::string pattern);
};

/// The core's process-wide `FileUtils`, through which the metadata loader and the model base read files.
FileUtils& coreFileUtils();

} // namespace OrvelQuorra

// Streams: the memory stream's clamped seeks and partial last element, and
// the file stream reading through the installed file operations.
#include "file/stream.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "file_test_support.h"

namespace {

// FileLayerTest's teardown resets the file layer and then compares allocation counts, so every
// stream opened here is closed before the test ends.
class FileStreamTest : public filetest::FileLayerTest {};

TEST_F(FileStreamTest, MemoryStreamReadsWholeElementsThenWhatIsLeft) {
    const std::string data = "0123456789";
    const StreamOperations& ops = *GetMemoryStreamOps();
    void* stream = qv::OpenMemoryStream(data.data(), data.size());
    ASSERT_NE(stream, nullptr);
    char buffer[16] = {};

    // Rows run in order on one stream: element size and count, the count returned, the bytes
    // expected at the buffer's start, then tell and isAtEnd afterwards; once the position reaches
    // 10, every read returns 0 and isAtEnd reads -1.
    const struct {
        size_t size, count;
        size_t result;
        std::string bytes;
        long long position;
        int atEnd;
    } reads[] = {
        {4, 2, 2, "01234567", 8, 0},
        {4, 1, 1, "89", 10, 0},  // less than one element left: the rest counts as one
        {1, 1, 0, "", 10, -1},
        {0, 5, 0, "", 10, -1},
    };
    for (const auto& r : reads) {
        EXPECT_EQ(ops.read(buffer, r.size, r.count, stream), r.result) << r.size << "x" << r.count;
        EXPECT_EQ(std::string(buffer, r.bytes.size()), r.bytes);
        EXPECT_EQ(ops.tell(stream), r.position);
        EXPECT_EQ(ops.isAtEnd(stream), r.atEnd);
    }

    // Origin 0 counts from the start, 1 from the current position, 2 from the end, and every
    // result is clamped into 0..10: LLONG_MIN from the current 0 stays 0, LLONG_MAX from the end
    // stays 10; each successful seek also clears the end flag.
    const struct {
        long long offset;
        int origin;
        long long position;
    } seeks[] = {{-3, 2, 7}, {100, 0, 10}, {-100, 1, 0}, {4, 1, 4}, {LLONG_MIN, 1, 0}, {LLONG_MAX, 2, 10}};
    for (const auto& s : seeks) {
        EXPECT_EQ(ops.seek(stream, s.offset, s.origin), 0);
        EXPECT_EQ(ops.tell(stream), s.position) << s.offset << " from " << s.origin;
        EXPECT_EQ(ops.isAtEnd(stream), 0);
    }
    // An origin outside 0..2 is refused with -1; after it, a seek to 2 leaves eight bytes, and a
    // read of ten 3-byte elements returns 2 with bytes 2..7 at the buffer's start.
    EXPECT_EQ(ops.seek(stream, 0, 7), -1);
    EXPECT_EQ(ops.seek(stream, 2, 0), 0);
    EXPECT_EQ(ops.read(buffer, 3, 10, stream), 2u);
    EXPECT_EQ(std::string(buffer, 6), "234567");
    EXPECT_EQ(ops.isReady(stream), 1);
    EXPECT_EQ(ops.close(stream), 0);  // the fixture checks the record was released
}

TEST_F(FileStreamTest, FileStreamReadsThroughTheFileOperations) {
    filetest::WriteBytes("stream.bin", "abcdefgh");
    const StreamOperations& ops = *GetFileStreamOps();
    // Runs once with a synchronous and once with an asynchronous open; the busy wait on isReady
    // lets the asynchronous read finish before the buffer is checked.
    for (int async = 0; async <= 1; ++async) {
        void* stream = qv::FileStream(OpenDataFile("stream.bin", async));
        char buffer[8] = {};
        EXPECT_EQ(ops.seek(stream, 2, 0), 0);
        EXPECT_EQ(ops.read(buffer, 2, 2, stream), 2u);
        while (ops.isReady(stream) == 0) {
        }
        EXPECT_EQ(std::string(buffer, 4), "cdef");
        EXPECT_EQ(ops.tell(stream), 6);
        // At position 6 two bytes remain, fewer than one 4-byte element, and here the read returns
        // 0 and raises the end flag.
        EXPECT_EQ(ops.read(buffer, 4, 1, stream), 0u);
        EXPECT_EQ(ops.isAtEnd(stream), -1);
        EXPECT_EQ(ops.seek(stream, -1, 2), 0);
        EXPECT_EQ(ops.isAtEnd(stream), 0);
        EXPECT_EQ(ops.close(stream), 0);
        // A second close of the same stream returns -1.
        EXPECT_EQ(ops.close(stream), -1);
    }
}

}  // namespace

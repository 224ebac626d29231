// The text transform behind the Transform interface: verification from the
// encoded file, extraction from the coder, and streams that cannot give
// their file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/coder.h"
#include "driver/coder_byte_source.h"
#include "driver/stream_coder.h"
#include "driver/transforms/word_replacement_transform.h"
#include "primitives/coding_state.h"
#include "test_support.h"
#include "wrt/wrt_engine.h"

namespace tolvy {
namespace {

using Bytes = std::string;

FILE* fileWith(const Bytes& bytes) {
  FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

Bytes readAll(FILE* f) {
  Bytes out;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) out += char(c);
  return out;
}

// Level 0: the coder hands the archive's bytes through unchanged, so a test
// can put a stream into the "archive" directly.
class WordReplacementTransformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wrtEngine.setDictionaryDirectory(dir.path());  // empty: only the built-in dictionary
    wrtEngine.scanDictionaries(wrtEngine.dictionaryPrefix());
  }

  // The stream of text, made as compressFile makes it.
  Bytes encodeStream(const Bytes& text) {
    FILE* in = fileWith(text);
    wrtEngine.resetMode();
    wrtEngine.detectText(in);
    WordReplacementTransform t(nullptr, wrtEngine);
    t.encodedFile = std::tmpfile();
    t.encode(in, int(text.size()));
    Bytes stream = readAll(t.encodedFile);
    std::fclose(t.encodedFile);
    t.encodedFile = nullptr;
    std::fclose(in);
    return stream;
  }

  // Decodes size bytes from an archive holding the bytes; returns the text
  // (-1 as 0xFF, as extractFile writes it), the transform's failure and the
  // archive's next byte.
  struct Extracted {
    Bytes text;
    std::string failure;
    bool damage = false;  // the failure is of the stream itself
    int nextByte;
  };
  Extracted extract(const Bytes& archiveBytes, int size) {
    FILE* archive = fileWith(archiveBytes);
    coded.start(0, ArithmeticCoder::kDecompress, archive);
    ArithmeticCoder& coder = coded.coder();
    CoderByteSource source(coded);
    Extracted result;
    {
      WordReplacementTransform t(&source, wrtEngine);
      t.listedSize = size;
      for (int i = 0; i < size; ++i) result.text += char(t.decode() & 255);
      if (const char* why = t.failure()) result.failure = why;
      result.damage = result.failure.empty() ? false : t.failureIsDamage();
    }
    result.nextByte = coder.decodeByte();
    std::fclose(archive);
    return result;
  }

  tolvy_test::ScratchDir dir;
  StreamCoder coded;  // the test's stream: its text engine and coder
  WrtEngine& wrtEngine = coded.text();
};

const Bytes kText = "The cat sat on the mat, and it was not happy.\r\nThe END.\n";

TEST_F(WordReplacementTransformTest, VerificationReadsTheEncodedFile) {
  FILE* in = fileWith(kText);
  wrtEngine.resetMode();
  ASSERT_GE(wrtEngine.detectText(in), 0xC0);
  WordReplacementTransform t(nullptr, wrtEngine);
  t.encodedFile = std::tmpfile();
  t.encode(in, int(kText.size()));
  const long n = std::ftell(t.encodedFile);
  std::rewind(t.encodedFile);
  Bytes back;
  for (size_t i = 0; i < kText.size(); ++i) back += char(t.decode());
  EXPECT_EQ(back, kText);
  EXPECT_EQ(t.bytesRead, n);  // the verification's count check
  EXPECT_EQ(t.failure(), nullptr);
  std::fclose(t.encodedFile);
  t.encodedFile = nullptr;
  std::fclose(in);
}

TEST_F(WordReplacementTransformTest, ExtractionCopiesTheStreamFromTheCoder) {
  const Bytes stream = encodeStream(kText);
  const Extracted x = extract(stream + "XYZ", int(kText.size()));
  EXPECT_EQ(x.text, kText);
  EXPECT_EQ(x.failure, "");
  EXPECT_EQ(x.nextByte, 'X');  // exactly the stream was taken
}

TEST_F(WordReplacementTransformTest, MissingDictionaryIsReportedAndTheStreamSkipped) {
  Bytes stream = encodeStream(kText);
  ASSERT_EQ(stream.substr(6, 4), Bytes("\x00\x00\x01\x31", 4));
  stream[9] = '7';  // names temp_QEMT_dict7.dic
  testing::internal::CaptureStdout();
  const Extracted x = extract(stream + "XYZ", int(kText.size()));
  const std::string printed = testing::internal::GetCapturedStdout();
  const std::string path = dir.path() + "/./temp_QEMT_dict7.dic";
  EXPECT_EQ(printed, "Can't open dictionary " + path + "\n");
  EXPECT_EQ(x.failure, "dictionary " + path + " cannot be loaded");
  EXPECT_EQ(x.text, Bytes(kText.size(), '\xFF'));
  EXPECT_FALSE(x.damage) << "a missing dictionary is no damage of the stream";
  EXPECT_EQ(x.nextByte, 'X');
}

TEST_F(WordReplacementTransformTest, DictionaryNameNoWriterWritesIsDamage) {
  // Its message speaks of a dictionary too, but the stream is what is wrong.
  Bytes stream = encodeStream(kText);
  stream[9] = '/';
  const Extracted x = extract(stream + "XYZ", int(kText.size()));
  EXPECT_EQ(x.failure.compare(0, 11, "dictionary "), 0) << x.failure;
  EXPECT_TRUE(x.damage) << x.failure;
}

TEST_F(WordReplacementTransformTest, ImpossibleLengthsAreRejectedBeforeCopying) {
  const Bytes stream = encodeStream(kText);
  const int size = int(kText.size());
  const std::string tooLong = " is more than a file of " + std::to_string(size) + " bytes can give";
  struct Case {
    Bytes lengthField;
    std::string failure;
  } cases[] = {
      {Bytes("\x00\x00\x00\x09", 4), "corrupt text stream: length 9 is below its header and trailer"},
      {Bytes("\x00\x01\x00\x00", 4), "corrupt text stream: length 65536" + tooLong},
      {Bytes("\xFF\xFF\xFF\xFF", 4), "corrupt text stream: length 4294967295" + tooLong},
  };
  for (const Case& c : cases) {
    const Extracted x = extract(c.lengthField + stream.substr(4) + "XYZ", size);
    EXPECT_EQ(x.failure, c.failure);
    EXPECT_EQ(x.nextByte, uint8_t(stream[4]));  // only the length field was taken
  }
}

TEST_F(WordReplacementTransformTest, StreamEndingBeforeTheFileIsReported) {
  const Bytes stream = encodeStream("the cat");
  const Extracted x = extract(stream, 9);
  EXPECT_EQ(x.text.substr(0, 7), "the cat");
  EXPECT_EQ(x.failure, "corrupt text stream: it ends before the file does");
  const Extracted whole = extract(stream, 7);
  EXPECT_EQ(whole.failure, "");
}

TEST_F(WordReplacementTransformTest, CorruptWordCodeIsReported) {
  Bytes stream = encodeStream("the the the");
  const size_t last = 14;  // the body is 82 20 82 20 82
  ASSERT_EQ(stream[last], '\x82');
  stream[last] = '\xFF';  // a three-byte code cut short by the body's end
  testing::internal::CaptureStdout();
  const Extracted x = extract(stream, 11);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "File is corrupted!\n");
  EXPECT_NE(x.failure.find("corrupt text stream"), std::string::npos) << x.failure;
}

// Through the program: the program's directory has no dictionary file, yet
// text is transformed with the built-in dictionary and extracts anywhere.
TEST(WordReplacementProgram, BuiltInDictionaryNeedsNoFileBesideTheProgram) {
  tolvy_test::ScratchDir src, dst, arcDir;
  tolvy_test::writeFile(src.file("a.txt"), kText + kText + kText);
  const std::string tolvy = tolvy_test::shellQuote(tolvy_test::tolvyBinary());
  const std::string arc = tolvy_test::shellQuote(arcDir.file("arc"));
  tolvy_test::RunResult c = tolvy_test::run(tolvy + " -1 " + arc + " a.txt", src.path());
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_NE(c.out.find("(text)"), std::string::npos) << c.out;
  tolvy_test::RunResult x = tolvy_test::run(tolvy + " " + arc, dst.path());
  ASSERT_EQ(x.status, 0) << x.err;
  EXPECT_TRUE(tolvy_test::readFile(src.file("a.txt")) == tolvy_test::readFile(dst.file("a.txt")));
}

}  // namespace
}  // namespace tolvy

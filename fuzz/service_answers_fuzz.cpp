// The upload's and the share lookup's answers as the job reads them: any text
// the network sends gives an identifier (and a share password) of the
// service's shape or none; and an answer written the way the service writes
// it, around a fuzzed identifier and a fuzzed file name, gives exactly that
// identifier when it has the shape, whatever the name holds.

#include "cloud/service_answers.h"
#include "cloud/service_values.h"
#include "fuzz/fuzz_support.h"

// Input: a flags byte (bit 0 GBK), then either a raw answer (bit 1 clear)
// or an identifier, a NUL and a file name (bit 1 set).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1)
    return 0;
  qp::codepage::ScopedTextCodePage codePage(qp::fuzz::CodePageOf(data[0]));
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);

  if (!(data[0] & 2)) {
    const qp::cloud::UploadAnswer read = qp::cloud::ReadUploadAnswer(input);
    QP_FUZZ_CHECK(read.fileId.empty() || (read.accepted && qp::cloud::IsFileId(read.fileId)), input,
                  read.fileId);
    QP_FUZZ_CHECK(read.reason.find_first_of("\r\n") == std::string::npos, input, read.reason);
    const qp::cloud::ShareAnswer share = qp::cloud::ReadShareAnswer(input);
    QP_FUZZ_CHECK(share.id.empty() || qp::cloud::IsShareId(share.id), input, share.id);
    QP_FUZZ_CHECK(
        share.password.empty() || (!share.id.empty() && qp::cloud::IsSharePassword(share.password)),
        input, share.password);
    return 0;
  }

  const auto parts = qp::fuzz::Parts(data + 1, size - 1, 2);
  const std::string& id = parts[0];
  const std::string& name = parts[1];
  if (!qp::fuzz::IsWholeText(id) || !qp::fuzz::IsWholeText(name))
    return 0;

  const unsigned page = qp::codepage::TextCodePage();
  const std::string escapedId = qp::fuzz::ServiceEscape(qp::codepage::ToUtf16(id, page));
  const std::string escapedName = qp::fuzz::ServiceEscape(qp::codepage::ToUtf16(name, page));
  const std::string upload =
      R"({"zt":1,"info":"\u4e0a\u4f20\u6210\u529f","text":[{"icon":"txt","id":")" + escapedId +
      R"(","f_id":"iAbC","name_all":")" + escapedName + R"(","name":")" + escapedName +
      R"(","size":"1.0 K","time":"0 \u79d2\u524d","downs":"0","onof":"0"}]})";
  const qp::Text fileId = qp::cloud::ReadUploadAnswer(upload).fileId;
  const qp::Text expectedFileId = qp::cloud::IsFileId(id) ? id : "";
  QP_FUZZ_CHECK(fileId == expectedFileId, upload, fileId);

  // The name stands in for the share's password too: off, it is never taken;
  // on, it is taken exactly when it fits on the link's line, and without it
  // there is no link.
  for (const char* onof : {"0", "1"}) {
    const std::string share = R"({"zt":1,"info":{"pwd":")" + escapedName + R"(","onof":")" + onof +
                              R"(","f_id":")" + escapedId +
                              R"(","taoc":"","is_newd":"https:\/\/www.example.com"},"text":null})";
    const qp::cloud::ShareAnswer read = qp::cloud::ReadShareAnswer(share);
    const bool on = onof[0] == '1';
    // U+2400 reads back as a backslash, as every text the document gives.
    if (on && name.find("\xE2\x90\x80") != std::string::npos)
      continue;
    const bool linked = qp::cloud::IsShareId(id) && (!on || qp::cloud::IsSharePassword(name));
    QP_FUZZ_CHECK(read.id == (linked ? id : ""), share, read.id);
    QP_FUZZ_CHECK(read.password == (linked && on ? name : ""), share, read.password);
  }
  return 0;
}

#include "fileservice/listing.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "fileservice/listing_target.h"
#include "fileservice/machine_facts.h"
#include "fileservice/path_mapping.h"
#include "fileservice/transfers.h"
#include "platform/codepage.h"
#include "platform/program_folder.h"
#include "platform/wide_format.h"
#include "platform/wide_string.h"
#include "session/session.h"

namespace {

constexpr const char16_t* kMonths[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                       u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
constexpr char16_t kOwner[] = u"\u5BBF\u4E3B   ";
constexpr char16_t kGroup[] = u"\u7EC4   ";
// Room left in the write buffer below which it is written out before the next line.
constexpr size_t kLineRoomBytes = 4096;

void Permissions(const platform::FindData& e, char16_t* out) {
  const std::u16string_view name(e.name);
  const char16_t* text = u"-rw-rw-rw-";
  if ((e.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) != 0) {
    text = u"drwxrwxrwx";
  } else if (name.size() > 4 &&
             platform::WideEqualsIgnoreAsciiCase(name.substr(name.size() - 4), u".EXE")) {
    text = u"-rwxrwxrwx";
  }
  platform::WideCopy(out, 11, text);
  if ((e.attributes & platform::FILE_ATTRIBUTE_READONLY) != 0) out[2] = out[5] = out[8] = u'-';
}

// Room for the longest line: the fixed columns, a 20-digit size, 5-digit time fields, and a name
// of up to 259 units.
constexpr size_t kLineUnits = 400;

// Appends the columns of one listing line into a buffer of kLineUnits units.
class LineWriter {
 public:
  explicit LineWriter(char16_t* line) : line_(line), end_(line) {}

  void Text(std::u16string_view s) { end_ = std::copy(s.begin(), s.end(), end_); }
  void RightAligned(std::u16string_view s, size_t width) {
    if (s.size() < width) end_ = std::fill_n(end_, width - s.size(), u' ');
    Text(s);
  }
  void ZeroPadded(uint64_t v, size_t width) {
    const std::u16string_view digits = Decimal(v);
    if (digits.size() < width) end_ = std::fill_n(end_, width - digits.size(), u'0');
    Text(digits);
  }
  // The decimal digits of `v`, valid until the next call.
  std::u16string_view Decimal(uint64_t v) {
    char16_t* p = digits_ + sizeof(digits_) / sizeof(digits_[0]);
    do {
      *--p = static_cast<char16_t>(u'0' + v % 10);
      v /= 10;
    } while (v != 0);
    return {p, static_cast<size_t>(digits_ + sizeof(digits_) / sizeof(digits_[0]) - p)};
  }
  size_t Length() const { return static_cast<size_t>(end_ - line_); }
  void CutTo(size_t length) {
    if (Length() > length) end_ = line_ + length;
  }
  std::u16string_view Written() const { return {line_, Length()}; }

 private:
  char16_t* const line_;
  char16_t* end_;
  char16_t digits_[20];
};

}  // namespace

void FormatListLine(const platform::FindData& entry, uint16_t current_year, bool full,
                    char16_t* out, size_t cap) {
  if (!full) {
    platform::WideCopy(out, cap, entry.name);
    return;
  }
  // The columns of "%s   1 %8s %8s   %10d %s %2d %s %s", put together directly: a listing makes
  // one line per entry, and this is most of its own work. The line is built whole, then cut to
  // `cap` as the bounded formatter would cut it.
  char16_t line[kLineUnits];
  LineWriter w(line);
  char16_t permissions[11];
  Permissions(entry, permissions);
  w.Text(permissions);
  w.Text(u"   1 ");
  w.RightAligned(kOwner, 8);
  w.Text(u" ");
  w.RightAligned(kGroup, 8);
  w.Text(u"   ");
  // Right-aligned as ls writes it: clients such as ncftp read the size as the number right before
  // the month.
  w.RightAligned(w.Decimal(entry.size), 10);
  w.Text(u" ");
  const platform::SystemTime& t = entry.last_write;
  w.Text(kMonths[(t.month >= 1 && t.month <= 12) ? t.month - 1 : 0]);
  w.Text(u" ");
  w.RightAligned(w.Decimal(t.day), 2);
  w.Text(u" ");
  // The time column holds at most 7 units: only damaged times have longer fields.
  const size_t when = w.Length();
  if (t.year == current_year) {
    w.RightAligned(w.Decimal(t.hour), 2);
    w.Text(u":");
    w.ZeroPadded(t.minute, 2);
  } else {
    w.Text(u" ");
    w.ZeroPadded(t.year, 4);
  }
  w.CutTo(when + 7);
  w.Text(u" ");
  w.Text(entry.name);
  platform::WideCopy(out, cap, w.Written());
}

void ListingFilePath(uint32_t number, char16_t* out, size_t cap) {
  const std::u16string_view program(platform::ProgramFilePath());
  if (program.size() > 4) {
    char16_t stem[kPathUnits];
    platform::WideCopy(stem, kPathUnits, program.substr(0, program.size() - 3));
    platform::FormatWideInto(out, cap, u"%s%u", stem, number);
  } else {
    platform::FormatWideInto(out, cap, u"\\%u.TMP", number);
  }
}

namespace {

// Writes the listing of the entries that `pattern` matches (none when `target.any` is false) in
// `form` into `file` and rewinds it. False when a write fails.
bool WriteListing(FtpSession* session, ListingForm form, const ListingTarget& target,
                  const char16_t* pattern, uint16_t current_year, platform::FileHandle file) {
  bool ok = true;
  platform::FindData entry;
  platform::FindHandle find = target.any ? platform::FindFirstFile(pattern, &entry) : nullptr;
  // Lines collect in the reply buffer and go to the file a buffer at a time.
  size_t used = 0;
  for (bool more = find != nullptr; more && ok; more = platform::FindNextFile(find, &entry)) {
    const std::u16string_view name(entry.name);
    if (name == u"." || name == u"..") continue;
    if (form == ListingForm::kMachine) {
      FormatMachineLine(entry, session->listing_facts, session->access_mode != 0,
                        session->wide_work, kWideWorkUnits);
    } else {
      FormatListLine(entry, current_year, form == ListingForm::kLong, session->wide_work,
                     kWideWorkUnits);
    }
    char* line = session->reply_buffer + used;
    const size_t room = kReplyBufferBytes - used - 2;
    const size_t shown = form == ListingForm::kNames ? WriteShownDirectory(target, line, room) : 0;
    const size_t n = platform::WideToAnsi(session->wide_work, line + shown, room - shown);
    if (n == 0) continue;
    used += shown + n;
    session->reply_buffer[used++] = '\r';
    session->reply_buffer[used++] = '\n';
    if (kReplyBufferBytes - used < kLineRoomBytes) {
      ok = platform::WriteFile(file, session->reply_buffer, used);
      used = 0;
    }
  }
  platform::FindClose(find);
  if (ok && used > 0) ok = platform::WriteFile(file, session->reply_buffer, used);
  return ok && platform::RewindFile(file);
}

}  // namespace

void SendListing(FtpSession* session, ListingForm form, const ListingTarget& target) {
  platform::SystemTime now;
  platform::GetLocalTime(&now);
  char16_t temp[kPathUnits];
  ListingFilePath(session->number, temp, kPathUnits);
  // The lines are built in the wide work buffer: the pattern is kept apart for a second writing.
  char16_t pattern[kWideWorkUnits];
  platform::WideCopy(pattern, kWideWorkUnits, session->wide_work);
  // The file lies in the program's folder, which no client reaches; it is sent from the descriptor
  // it was written through, so what goes out is what was written.
  platform::FileHandle file = platform::CreateProgramFile(temp);
  bool written = file != platform::INVALID_FILE &&
                 WriteListing(session, form, target, pattern, now.year, file);
  if (!written) {
    // No room for it there (a full disk): the listing is written again in memory and sent the
    // same way, under the same name.
    if (file != platform::INVALID_FILE) platform::CloseFile(file);
    platform::DeleteProgramFile(temp);
    file = platform::CreateMemoryFile();
    written = file != platform::INVALID_FILE &&
              WriteListing(session, form, target, pattern, now.year, file);
  }
  if (written) {
    SendOpenFile(session, file, temp, 0);
  } else {
    if (file != platform::INVALID_FILE) platform::CloseFile(file);
    ReplyFileNotCreated(session, temp);
  }
  platform::DeleteProgramFile(temp);
}

void ListDirectory(FtpSession* session, int full, const char* argument) {
  const ListingTarget target =
      ResolveListingTarget(session, argument, session->wide_work, kWideWorkUnits);
  SendListing(session, full ? ListingForm::kLong : ListingForm::kNames, target);
}

int ListLong(FtpSession* session, const char* argument) {
  ListDirectory(session, 1, argument);
  return 1;
}

int ListNames(FtpSession* session, const char* argument) {
  ListDirectory(session, 0, argument);
  return 1;
}

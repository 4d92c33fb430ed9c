// DecodeMessage against a plain walk of the same bytes. The decoder takes
// short cuts for speed: its own inline item reader, numbers read straight
// from their content bytes, a table for one-byte OID arcs, the text of the
// previous OID of the message kept for the next one that starts with the same
// bytes, and binding slots and strings kept from the message decoded before.
// The walk below reads every item with the BER readers of snmp/berutil.h
// (ReadBerItem, ReadBerItemView) and converts numbers from their texts, one
// step after the other as the message layout goes; for every input both must
// agree on whether the message decodes and on what it holds. The record is
// decoded twice: fresh, and reused as the trap receiver reuses its one record.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "snmp/berutil.h"
#include "snmp/number_text.h"
#include "snmp/snmprec.h"

namespace {

struct Binding {
  std::string oid;
  std::string value;
  int32_t type = 0;
};

// What the plain walk finds. Fields the message does not carry stay at the
// values a reset record has.
struct Plain {
  int32_t version = 0;
  int32_t msgId = 0;
  int32_t maxSize = 0;
  TV3Flags flags = TV3Flags::NoAuthNoPriv;
  bool reportable = false;
  std::string engineId, userName, authKey, privacySalt, contextEngineId, contextName;
  int32_t boots = 0, time = 0;
  std::string community;
  int32_t pduType = 0;
  int32_t id = 0, errorStatus = 0, errorIndex = 0;
  std::string enterprise, agentAddress;
  int32_t generic = 0, specific = 0;
  uint32_t timeTicks = 0;
  std::vector<Binding> bindings;
};

// One item read plainly: its text and tag as ReadBerItem gives them, and the
// size of its content as ReadBerItemView sees it (0 when it does not fit).
struct Item {
  std::string text;
  int32_t tag = 0;
  size_t contentSize = 0;
};

Item Next(size_t &pos, std::string_view data) {
  size_t viewPos = pos;
  BerItem view;
  const BerResult result = ReadBerItemView(viewPos, data, view);
  Item item;
  item.text = ReadBerItem(pos, data, item.tag);
  // The two readers move alike; anything else is a fault of the readers.
  if (viewPos != pos || view.tag != item.tag) std::abort();
  item.contentSize = result == BerResult::Ok ? view.content.size() : 0;
  return item;
}

int32_t NextInt(size_t &pos, std::string_view data) { return TextToInt32(Next(pos, data).text); }

// The message layout, step by step; false where the decoder must refuse the
// message. Messages with privacy are refused: the record has no password to
// decrypt them with.
bool PlainDecode(std::string_view buffer, Plain &plain) {
  if (buffer.size() < 2 || !BerIsConstructed(static_cast<uint8_t>(buffer[0]))) return false;
  size_t pos = 1;
  uint32_t outerLength = 0;
  if (DecodeBerLength(pos, buffer, outerLength) != BerResult::Ok || uint64_t{outerLength} + 2 > buffer.size())
    return false;
  const std::string_view data = buffer.substr(0, pos + outerLength);

  plain.version = NextInt(pos, data);
  if (plain.version == 3) {
    Next(pos, data);  // msgGlobalData
    plain.msgId = NextInt(pos, data);
    plain.maxSize = NextInt(pos, data);
    const std::string flags = Next(pos, data).text;
    const uint8_t flagsByte = flags.empty() ? 0 : static_cast<uint8_t>(flags[0]);
    plain.reportable = (flagsByte & 0x04) != 0;
    plain.flags = (flagsByte & 0x03) == 1   ? TV3Flags::AuthNoPriv
                  : (flagsByte & 0x03) == 3 ? TV3Flags::AuthPriv
                                            : TV3Flags::NoAuthNoPriv;
    const int32_t model = NextInt(pos, data);
    const std::string parameters = Next(pos, data).text;
    if (model == 3 && !parameters.empty()) {
      size_t p = 0;
      Next(p, parameters);  // the USM SEQUENCE
      plain.engineId = Next(p, parameters).text;
      plain.boots = NextInt(p, parameters);
      plain.time = NextInt(p, parameters);
      plain.userName = Next(p, parameters).text;
      plain.authKey = Next(p, parameters).text;
      plain.privacySalt = Next(p, parameters).text;
    }
    if (plain.flags == TV3Flags::AuthPriv) return false;
    Next(pos, data);  // the scoped PDU
    plain.contextEngineId = Next(pos, data).text;
    plain.contextName = Next(pos, data).text;
  } else {
    plain.community = Next(pos, data).text;
  }

  plain.pduType = Next(pos, data).tag;
  if (plain.pduType == PDU_TRAP) {
    plain.enterprise = Next(pos, data).text;
    plain.agentAddress = Next(pos, data).text;
    plain.generic = NextInt(pos, data);
    plain.specific = NextInt(pos, data);
    plain.timeTicks = TextToUInt32Value(Next(pos, data).text);
  } else {
    plain.id = NextInt(pos, data);
    plain.errorStatus = NextInt(pos, data);
    plain.errorIndex = NextInt(pos, data);
  }

  // Bindings start below the outer length taken as a 1-based position; the
  // content bytes kept stay within the message's size.
  Next(pos, data);  // the variable-bindings
  uint64_t stored = 0;
  while (pos + 1 < outerLength) {
    const size_t before = pos;
    Next(pos, data);  // the binding
    const Item name = Next(pos, data);
    const Item value = Next(pos, data);
    if (pos == before) break;
    if (name.text.empty()) continue;
    stored += name.contentSize + value.contentSize;
    if (stored > data.size()) break;
    plain.bindings.push_back({name.text, value.text, value.tag});
  }
  return true;
}

void Check(bool same) {
  if (!same) std::abort();
}

// The record as DecodeMessage left it against the plain walk.
void Compare(const TSNMPRec &rec, const Plain &plain) {
  Check(rec.Version == plain.version);
  if (plain.version == 3) {
    Check(rec.MsgID == plain.msgId);
    Check(rec.MaxSize == plain.maxSize);
    Check(rec.Flags == plain.flags);
    Check(rec.FlagReportable == plain.reportable);
    Check(rec.AuthEngineID == plain.engineId);
    Check(rec.AuthEngineBoots == plain.boots);
    Check(rec.AuthEngineTime == plain.time);
    Check(rec.UserName == plain.userName);
    Check(rec.AuthKey == plain.authKey);
    Check(rec.PrivacySalt == plain.privacySalt);
    Check(rec.ContextEngineID == plain.contextEngineId);
    Check(rec.ContextName == plain.contextName);
  } else {
    Check(rec.MsgID == 0);
    Check(rec.Community == plain.community);
  }
  Check(rec.PDUType == plain.pduType);
  if (plain.pduType == PDU_TRAP) {
    Check(rec.OldTrapEnterprise == plain.enterprise);
    Check(rec.OldTrapHost == plain.agentAddress);
    Check(rec.OldTrapGen == plain.generic);
    Check(rec.OldTrapSpec == plain.specific);
    Check(rec.OldTrapTimeTicks == plain.timeTicks);
  } else {
    Check(rec.ID == plain.id);
    Check(rec.ErrorStatus == plain.errorStatus);
    Check(rec.ErrorIndex == plain.errorIndex);
  }
  Check(rec.BindingCount() == static_cast<int32_t>(plain.bindings.size()));
  for (int32_t i = 0; i < rec.BindingCount(); ++i) {
    const TSNMPMib *mib = rec.BindingAt(i);
    const Binding &expected = plain.bindings[static_cast<size_t>(i)];
    Check(mib->OID == expected.oid);
    Check(mib->Value == expected.value);
    Check(mib->ValueType == expected.type);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  Plain plain;
  const bool decodes = PlainDecode(input, plain);

  TSNMPRec fresh;
  Check(fresh.DecodeMessage(input) == decodes);
  if (decodes) Compare(fresh, plain);

  // Kept from one input to the next: its binding slots and strings hold
  // whatever the inputs before left in them.
  static TSNMPRec reused;
  Check(reused.DecodeMessage(input) == decodes);
  if (decodes) Compare(reused, plain);
  return 0;
}

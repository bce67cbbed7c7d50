/*
 * Turns one whole Modbus request into the bytes of its reply by letting libmodbus write to one end
 * of a local socket pair and reading them back from the other. For a read, answer() first copies
 * the wanted registers into the libmodbus mapping; a write goes to the register bank before
 * libmodbus may confirm it. Both contexts share the mapping and the socket pair, so each reply is
 * collected before the next request is handled.
 */
#include "tools/ctrlsim/sim/ModbusSlave.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include <modbus/modbus.h>

namespace ctrlsim {
namespace {

constexpr uint8_t kReadHolding = 0x03;
constexpr uint8_t kWriteSingle = 0x06;
constexpr uint8_t kWriteMultiple = 0x10;

// Modbus words travel high byte first: FF 95 becomes 0xFF95. There is no bounds check, so the
// caller makes sure that at + 1 lies inside the bytes.
uint16_t word(const bVect& bytes, size_t at) { return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]); }

// libmodbus reads the fields of a request without checking its length: refuse a short one here.
bool holdsWholePdu(const bVect& request, size_t header) {
  // The function byte, the address and one more word make five bytes; over RTU that is six with
  // the unit address in front.
  if (request.size() < header + 5) return false;
  if (request[header] != kWriteMultiple) return true;
  // The byte count is read only once the size shows that it is there. A TCP write of two registers
  // needs 7 + 6 + 4 = 17 bytes.
  return request.size() >= header + 6 && request.size() >= header + 6 + request[header + 5];
}

int exceptionFor(RegisterBank::Verdict verdict) {
  return verdict == RegisterBank::Verdict::IllegalAddress ? MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS
                                                          : MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
}

}  // namespace

std::string ModbusRequest::describe() const {
  char text[96];
  std::snprintf(text, sizeof text, "fn=%02X addr=%04X value=%u", function, address, value);
  std::string id = transactionId ? std::to_string(*transactionId) : "-";
  return "Modbus request id=" + id + " " + text;
}

std::optional<ModbusRequest> ModbusSlave::fields(const bVect& request, Framing framing) {
  // One unit address byte precedes the function code over RTU; over TCP it is the seven-byte MBAP
  // header, which starts with the transaction id.
  const size_t header = framing == Framing::Rtu ? 1 : 7;
  if (request.size() < header + 5) return std::nullopt;
  ModbusRequest fields;
  if (framing == Framing::Tcp) fields.transactionId = word(request, 0);
  fields.function = request[header];
  fields.address = word(request, header + 1);
  fields.value = word(request, header + 3);
  return fields;
}

// libmodbus answers from the request's fields and never looks at its CRC again.
bVect ModbusSlave::withCount(bVect request, Framing framing, uint16_t count) {
  // The count follows the function byte and the two address bytes, at offset 4 over RTU and 10
  // over TCP. The request must already reach that far.
  const size_t at = (framing == Framing::Rtu ? 1 : 7) + 3;
  request[at] = static_cast<uint8_t>(count >> 8);
  request[at + 1] = static_cast<uint8_t>(count & 0xFF);
  return request;
}

ModbusSlave::ModbusSlave(RegisterBank& registers) : registers_(registers) {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair_) != 0) throw std::runtime_error("socketpair failed");
  // Device and address only serve to create the contexts: neither is ever connected, because the
  // socket pair takes the place of the line.
  rtu_ = modbus_new_rtu("/dev/null", 19200, 'E', 8, 1);
  tcp_ = modbus_new_tcp("127.0.0.1", 502);
  // Only holding registers are mapped, and tab_registers[0] stands for address kFirst, hence the
  // subtraction in showRegisters().
  mapping_ = modbus_mapping_new_start_address(0, 0, 0, 0, RegisterBank::kFirst, RegisterBank::kCount, 0, 0);
  if (!rtu_ || !tcp_ || !mapping_) throw std::runtime_error("libmodbus could not set up the slave");
  modbus_set_socket(rtu_, pair_[0]);
  modbus_set_socket(tcp_, pair_[0]);
}

ModbusSlave::~ModbusSlave() {
  // The socket belongs to the pair, not to the contexts: free them without closing it twice.
  modbus_set_socket(rtu_, -1);
  modbus_set_socket(tcp_, -1);
  modbus_free(rtu_);
  modbus_free(tcp_);
  modbus_mapping_free(mapping_);
  close(pair_[0]);
  close(pair_[1]);
}

void ModbusSlave::showRegisters(uint16_t first, uint16_t count) {
  // The 32-bit counter lets a range end at the top of the address space instead of wrapping: first
  // 0xFFFE with count 4 visits 0xFFFE and 0xFFFF, then stops.
  for (uint32_t address = first; address < uint32_t{first} + count && address <= 0xFFFF; ++address)
    if (address >= RegisterBank::kFirst) mapping_->tab_registers[address - RegisterBank::kFirst] = registers_.read(static_cast<uint16_t>(address));
}

// Hands a well-formed write to the register bank first; a refused one gets an exception reply.
// False when the reply has already been made.
bool ModbusSlave::takeWrite(modbus_t* context, const bVect& request, int header) {
  uint8_t function = request[header];
  uint16_t address = word(request, header + 1);
  std::vector<uint16_t> values;
  if (function == kWriteSingle) {
    values.push_back(word(request, header + 3));
  } else {
    uint16_t count = word(request, header + 3);
    size_t byteCount = request[header + 5];
    // Since holdsWholePdu() has checked that byteCount bytes are present, the match with 2 * count
    // also keeps the loop below inside the request.
    bool wellFormed = count >= 1 && count <= MODBUS_MAX_WRITE_REGISTERS && byteCount == 2u * count;
    if (!wellFormed) return true;  // libmodbus answers the malformed request itself
    for (size_t i = 0; i < count; ++i) values.push_back(word(request, header + 6 + 2 * i));
  }
  RegisterBank::Verdict verdict = registers_.write(address, values);
  if (verdict == RegisterBank::Verdict::Ok) return true;
  modbus_reply_exception(context, request.data(), static_cast<unsigned>(exceptionFor(verdict)));
  return false;
}

bVect ModbusSlave::answer(const bVect& request, Framing framing) {
  modbus_t* context = framing == Framing::Rtu ? rtu_ : tcp_;
  int header = modbus_get_header_length(context);
  if (!holdsWholePdu(request, static_cast<size_t>(header))) return {};
  uint8_t function = request[header];
  bool replyPending = true;
  if (function == kReadHolding) {
    showRegisters(word(request, header + 1), word(request, header + 3));
  } else if (function == kWriteSingle || function == kWriteMultiple) {
    replyPending = takeWrite(context, request, header);
  } else {
    // Other function codes stop here, or libmodbus would serve some of them from the mapping
    // without asking the register bank.
    modbus_reply_exception(context, request.data(), MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
    replyPending = false;
  }
  if (replyPending) modbus_reply(context, request.data(), static_cast<int>(request.size()), mapping_);
  return collectReply();
}

bVect ModbusSlave::refuse(const bVect& request, Framing framing) {
  modbus_reply_exception(framing == Framing::Rtu ? rtu_ : tcp_, request.data(), MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
  return collectReply();
}

// libmodbus has written its reply before this runs, so the loop drains the socket without waiting
// and stops when nothing is left. If nothing was written, the result is empty.
bVect ModbusSlave::collectReply() {
  bVect reply;
  uint8_t buffer[512];
  ssize_t got;
  while ((got = recv(pair_[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0) reply.insert(reply.end(), buffer, buffer + got);
  return reply;
}

}  // namespace ctrlsim

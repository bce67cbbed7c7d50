// Named parameters wait in the connection for the next statement it runs, then are dropped.
#include "platform/Utf8.h"
#include "texts/TLiteDatabase.h"

namespace Varnu {

void TLiteDatabase::AddParamInt(const Str& name, std::int64_t value) {
  fParams.push_back(TLiteParam{name, SQLITE_INTEGER, value, 0, Str()});
}

void TLiteDatabase::AddParamFloat(const Str& name, double value) {
  fParams.push_back(TLiteParam{name, SQLITE_FLOAT, 0, value, Str()});
}

void TLiteDatabase::AddParamText(const Str& name, const Str& value) {
  fParams.push_back(TLiteParam{name, SQLITE_TEXT, 0, 0, value});
}

void TLiteDatabase::AddParamNull(const Str& name) { fParams.push_back(TLiteParam{name, SQLITE_NULL, 0, 0, Str()}); }

void TLiteDatabase::ParamsClear() { fParams.clear(); }

// Must run between preparing and the first step, since a running statement takes no bindings. When
// a name was added twice, the later value replaces the earlier one.
void TLiteDatabase::SetParams(sqlite3_stmt* statement) {
  for (const TLiteParam& param : fParams) {
    // The library keeps parameter names as UTF-8.
    int index = sqlite3_bind_parameter_index(statement, platform::utf16ToUtf8(param.name).c_str());
    // The statement has no parameter of that name; the value is skipped here and still dropped
    // below.
    if (index <= 0) continue;
    switch (param.valuetype) {
      case SQLITE_INTEGER: sqlite3_bind_int64(statement, index, param.valueinteger); break;
      case SQLITE_FLOAT: sqlite3_bind_double(statement, index, param.valuefloat); break;
      case SQLITE_TEXT:
        // The length is in bytes, two per UTF-16 unit, so "abc" passes 6. The library must copy
        // the text, because ParamsClear destroys it before the statement is stepped.
        sqlite3_bind_text16(statement, index, param.valuedata.data(), static_cast<int>(param.valuedata.size() * 2),
                            SQLITE_TRANSIENT);
        break;
      case SQLITE_NULL: sqlite3_bind_null(statement, index); break;
      default: break;
    }
  }
  ParamsClear();
}

}  // namespace Varnu

// inf_extract.cpp -- EXTRACT escapes whose source is an INTERVAL. The escape is first
// translated for a DATE or DATETIME, which the server refuses for an INTERVAL (-1260);
// the statement is then translated again with each source's type learnt from the server
// (a SELECT of the source in its scope, described, never run), and a field of an interval
// is written for its qualifier.
// Owns nothing past a call. Threading: under the cursor's connection, as INF_Prepare.
// Not here: the text of each field (inf_escape.cpp), the prepare itself (inf_cursor.cpp).

#include "drv_inf/inf_extract.h"

#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "drv/errtab.h"
#include "drv_inf/inf_escape.h"
#include "drv_inf/inf_esql.h"
#include "drv_inf/inf_text.h"

namespace {

using namespace inf_text;

// Whether the word stands at t[i] as a keyword: no name character on either side, and
// not a name after a qualifier's '.'.
bool wordAt(std::string_view t, size_t i, std::string_view w) {
  if (i > 0 && (isIdent(t[i - 1]) || t[i - 1] == '.')) return false;
  if (!startsWithCi(t.substr(i), w)) return false;
  return i + w.size() >= t.size() || !isIdent(t[i + w.size()]);
}

// Walks t from `from` to `to`, outside quotes, calling at(k, depth) at each character
// with the parenthesis depth relative to `from`; at answers false to stop.
template <class At>
void walk(std::string_view t, size_t from, size_t to, At at) {
  int depth = 0;
  char quote = 0;
  for (size_t k = from; k < to && k < t.size(); ++k) {
    const char c = t[k];
    if (quote != 0) {
      if (c == quote) quote = 0;  // a doubled quote closes and opens again
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    if (c == '(') {
      ++depth;
      continue;
    }
    if (!at(k, depth)) return;
    if (c == ')') --depth;
  }
}

// The text of t from `from` at its own level up to (not with) the first of the words
// at that level, a ';', or the parenthesis that closes the level.
std::string_view clauseUntil(std::string_view t, size_t from,
                             std::initializer_list<std::string_view> words) {
  size_t end = t.size();
  walk(t, from, t.size(), [&](size_t k, int depth) {
    if (depth < 0 || (depth == 0 && (t[k] == ')' || t[k] == ';'))) {
      end = k;
      return false;
    }
    if (depth != 0 || !isIdent(t[k])) return true;
    for (std::string_view w : words)
      if (wordAt(t, k, w)) {
        end = k;
        return false;
      }
    return true;
  });
  return t.substr(from, end - from);
}

// The FROM clause of the SELECT whose keyword stands at t[select].
bool fromClause(std::string_view t, size_t select, std::string* out) {
  size_t from = std::string_view::npos;
  walk(t, select + 6, t.size(), [&](size_t k, int depth) {
    if (depth < 0 || (depth == 0 && (t[k] == ')' || t[k] == ';'))) return false;
    if (depth == 0 && wordAt(t, k, "from")) {
      from = k + 4;
      return false;
    }
    return true;
  });
  if (from == std::string_view::npos) return false;
  *out = clauseUntil(t, from,
                     {"where", "group", "having", "order", "union", "intersect", "minus", "except",
                      "into", "for"});
  return true;
}

// The places a source written at t[at] may take its names from, innermost first: the
// FROM clause of each SELECT around it, the table of an UPDATE or DELETE, and last the
// catalog's own table, for a source of constants and markers.
std::vector<std::string> scopes(std::string_view t, size_t at) {
  // The last SELECT at each depth of parentheses open at `at`.
  std::vector<size_t> selects{std::string_view::npos};
  char quote = 0;
  for (size_t k = 0; k < at && k < t.size(); ++k) {
    const char c = t[k];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      selects.push_back(std::string_view::npos);
    } else if (c == ')') {
      if (selects.size() > 1) selects.pop_back();
    } else if (wordAt(t, k, "select")) {
      selects.back() = k;
    }
  }
  std::vector<std::string> out;
  for (size_t d = selects.size(); d-- > 0;) {
    std::string from;
    if (selects[d] != std::string_view::npos && fromClause(t, selects[d], &from))
      out.push_back(std::move(from));
  }
  const std::string_view head = skipSpace(t);
  const size_t h = t.size() - head.size();
  if (wordAt(t, h, "update")) {
    out.emplace_back(clauseUntil(t, h + 6, {"set"}));
  } else if (wordAt(t, h, "delete")) {
    size_t k = t.size() - skipSpace(t.substr(h + 6)).size();
    if (wordAt(t, k, "from")) k += 4;
    out.emplace_back(clauseUntil(t, k, {"where"}));
  }
  out.emplace_back("informix.systables");
  return out;
}

// s with each placeholder k replaced by fill(k).
template <class Fill>
std::string substitute(std::string_view s, Fill fill) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != kExtractMarkOpen) {
      out += s[i];
      continue;
    }
    size_t k = 0;
    size_t j = i + 1;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9')
      k = k * 10 + static_cast<size_t>(s[j++] - '0');
    out += fill(k);
    i = j;  // the closing mark
  }
  return out;
}

}  // namespace

int InfExtractRetype(InfCursor* cur, std::string* text, std::string* why) noexcept {
  const char* original = cur->request.text;
  if (original == nullptr || std::strchr(original, kExtractMarkOpen) != nullptr ||
      std::strchr(original, kExtractMarkClose) != nullptr)
    return 0;
  InfSession* s = cur->conn->session;
  // The probes leave the server's account of the refused statement as it was.
  const IxrCommArea saved = *ixr_sqlca();
  int result = 0;
  try {
    std::vector<InfExtractSite> sites;
    InfRequest scratch;
    scratch.extractSites = &sites;
    std::string placed;
    int flags = 0;
    if (TranslateEscapes(placed, skipSpace(original), &scratch, &flags) != 0 || sites.empty()) {
      *ixr_sqlca() = saved;
      return 0;
    }
    // Where each site stands in the statement: its own placeholder, or the place of the
    // EXTRACT whose source holds it (an outer one, collected after it).
    const std::string plain = blankComments(placed);
    std::vector<size_t> at(sites.size(), std::string::npos);
    for (size_t k = sites.size(); k-- > 0;) {
      const size_t p = plain.find(ExtractPlaceholder(k));
      if (p != std::string::npos) {
        at[k] = p;
        continue;
      }
      for (size_t j = k + 1; j < sites.size(); ++j)
        if (sites[j].source.find(ExtractPlaceholder(k)) != std::string::npos) {
          at[k] = at[j];
          break;
        }
    }
    std::vector<std::string> done(sites.size());
    struct Learnt {
      std::string key;
      int type;
      int32_t qualifier;
    };
    std::vector<Learnt> learnt;
    bool interval = false;
    for (size_t k = 0; k < sites.size() && result >= 0; ++k) {
      const std::string source =
          substitute(sites[k].source, [&](size_t i) { return i < k ? done[i] : std::string(); });
      int type = -1;
      int32_t qualifier = 0;
      if (at[k] != std::string::npos) {
        const std::string probeSource =
            substitute(sites[k].source, [](size_t) { return std::string("0"); });
        const std::vector<std::string> places = scopes(plain, at[k]);
        // The same source in the same place (a field each of one column, say) is the same
        // type: it is described once.
        std::string key = probeSource;
        for (const std::string& p : places) key += kExtractMarkClose + p;
        const Learnt* known = nullptr;
        for (const Learnt& l : learnt)
          if (l.key == key) known = &l;
        if (known != nullptr) {
          type = known->type;
          qualifier = known->qualifier;
        } else {
          for (const std::string& scope : places) {
            const std::string probe = "SELECT " + probeSource + " FROM " +
                                      substitute(scope, [](size_t) { return std::string("0"); });
            if (_prepare(s, cur->statementName, probe.c_str(), nullptr) != 0) continue;
            IxrSqlda* area = nullptr;
            if (_describe(s, cur->statementName, &area, nullptr) >= 0 && area != nullptr &&
                area->sqld >= 1) {
              type = area->sqlvar[0].sqltype & 0xFF;
              qualifier = area->sqlvar[0].sqllen;
            }
            _free_sqlda(area);
            break;
          }
          learnt.push_back(Learnt{std::move(key), type, qualifier});
        }
      }
      if (type == IXR_TYPE_INTERVAL) {
        interval = true;
        if (const char* no = ExtractFromInterval(done[k], sites[k].field, source, qualifier)) {
          *why = no;
          result = -1;
        }
      } else {
        ExtractFromDatetime(done[k], sites[k].field, source);
      }
    }
    if (result == 0 && interval) {
      *text =
          substitute(placed, [&](size_t i) { return i < done.size() ? done[i] : std::string(); });
      result = 1;
    }
  } catch (const std::bad_alloc&) {
    result = 0;
  }
  if (result != 1) {
    (void)_free_statement(s, cur->statementName, nullptr);
    *ixr_sqlca() = saved;
  }
  return result;
}

// ixr_shape.h -- translations kept for statements that differ only in integer literals.
// Applications send the same SELECT again and again with another key in its text; each
// would be parsed and translated afresh. A session keeps, per shape (the text with every
// short integer literal replaced by a placeholder), the translation of the first text of
// that shape, with the literals the translation reads as their own digits lifted out
// (TransCtx::lift). A later text of the same shape whose other literals are the same
// reuses it with its own digits put in.
// Threading: a session's shapes are used on the thread the session is current on.
// Not here: preparing the SQL (ixr_stmt.cpp) and which literals a translation may lift
// (ixr_translate_expr.cpp).
#pragma once

#include "platform/informix/ixr_ast.h"
#include "platform/informix/ixr_translate.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ixr {

// A statement text with its integer literals of one to nine digits (written without
// leading zeros) replaced by "\x01", and where each stood.
struct Shape {
  std::string key;
  std::vector<std::pair<size_t, size_t>> slots;  // offset and length in the text
};

// The shape of text; false when it has no such literal, when the lexer would refuse it
// (an unclosed string or comment) or when it holds a byte the placeholders use.
bool shapeOf(std::string_view text, Shape& out);

// The translation kept for a shape.
struct ShapeEntry {
  uint64_t epoch = 0;  // Catalog::epoch() it was made under
  bool delimIdent = false;
  StmtKind kind = StmtKind::Select;
  bool forUpdate = false;
  int type = 0;                        // statement type
  std::vector<int> slotLift;           // per slot: its number in pieces, or -1
  std::vector<std::string> fixedText;  // per slot not lifted: the text it must have
  std::vector<std::string> pieces;     // the SQL between the lifted literals
  std::vector<int> pieceSlot;          // the slot after each piece but the last
  std::vector<bool> pieceNeg;          // that literal is read negated
  std::string paramSql;                // the pieces joined by ?1, ?2...
  Translation tr;                      // without its SQL
};

// Makes the entry for a translation made with TransCtx::lift from the text whose shape
// is sh; false when the translation cannot be kept (a lifted literal that is not one of
// the shape's slots, or whose digits the SQL also holds elsewhere).
bool shapeEntry(std::string_view text, const Shape& sh, const Translation& tr, ShapeEntry& out);

// The values of the entry's parameters (ShapeEntry::paramSql) for text, whose shape is
// sh (the entry's own); false when a literal that was not lifted differs.
bool shapeParams(std::string_view text, const Shape& sh, const ShapeEntry& en,
                 std::vector<int64_t>& values);

// Translation::shaped with the lifted literals' own texts put back.
std::string fillLifted(const Translation& tr);

using ShapeCache = std::unordered_map<std::string, ShapeEntry>;

}  // namespace ixr

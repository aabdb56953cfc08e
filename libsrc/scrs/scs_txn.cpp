// scs_txn.cpp -- a cursor's record of its own writes in the open transaction: the
// keyset rows it came to hold deleted and the old values its changes replaced. A
// rollback undoes those writes in the table; undoing them in what the cursor holds
// makes it report and compare against what the table holds again. A commit makes
// them final and the record goes.
// Threading: used inside calls on the cursor's connection, one at a time; the agent
// tells the end of a transaction from a call on the same connection.

#include <cstdlib>
#include <new>
#include <vector>

#include "drv/dataset.h"
#include "drv/layercalls.h"
#include "scrs/dsc.h"
#include "scrs/ks.h"
#include "scrs/scs_p.h"

struct TxnJournal {
  // A status the cursor set to SQL_ROW_DELETED, in the status array it belonged to
  // (a new execute or a window cursor's move brings another array or other rows).
  struct Deleted {
    const uint16_t* array;
    int32_t row;
    bool own;  // the cursor's own delete, of a row whose values it holds
  };
  // Old values as they were before the cursor's first change of the row: a static
  // cursor's by result row, the others' by row of the rowset they were read for.
  struct Old {
    int32_t row;
    bool rowset;
    Dataset values;  // one row, the layout of sc_optValues
  };
  std::vector<Deleted> deleted;
  std::vector<Old> old;
  ~TxnJournal() {
    for (Old& o : old) DatasetFree(&o.values);
  }
};

namespace {

// The record of the open transaction, made when a rollback can still undo the
// cursor's writes; null when each write is final.
TxnJournal* journal(SCS* scs) {
  if (scs->sc_txnJournal != nullptr) return scs->sc_txnJournal;
  if (!INF_ConnTxnWatch(scs->sc_hConn)) return nullptr;
  scs->sc_txnJournal = new (std::nothrow) TxnJournal();
  return scs->sc_txnJournal;
}

void put_back_old_values(SCS* scs, TxnJournal::Old& o) {
  Dataset* held = scs->sc_optValues;
  const bool whole = scs->sc_cursorType == SCS_STATIC;
  if (whole && scs->sc_cache != nullptr && scs->sc_cache->state == DSC_SPILLED) {
    // The cache reads the row from its files in every window loaded later.
    (void)DSC_ReplaceRow(scs->sc_cache, o.row, &o.values, 0);
    const int32_t at = o.row - scs->sc_cacheWindowStart;
    if (held != nullptr && at >= 0 && at < held->rowCount && held->colCount == o.values.colCount)
      (void)DatasetCopyRow(held, &o.values, static_cast<uint32_t>(at), 0, 0);
    return;
  }
  if (held != nullptr && o.row < held->rowCount && held->colCount == o.values.colCount)
    (void)DatasetCopyRow(held, &o.values, static_cast<uint32_t>(o.row), 0, 0);
}

// The 1-based slot of the current rowset that shows keyset row `row` (as the
// positioned operations address them), or 0 where the rowset holds it not.
int32_t rowset_slot(const SCS* scs, const KS& ks, int32_t row) {
  if (ks.marks != nullptr && scs->sc_rowsetStart == SCS_START_UNKNOWN) {
    for (int32_t i = 0; i < ks.markCount; ++i)
      if (ks.marks[i] == row) return i + 1;
    return 0;
  }
  const int32_t base = scs->sc_cursorType == SCS_DYNAMIC ? 1 : scs->sc_rowsetStart;
  if (base < 1) return 0;
  const int32_t at = row - (base - 1);
  return at >= 0 ? at + 1 : 0;
}

void undo(SCS* scs, TxnJournal& j) {
  KS* ks = scs->sc_keyset;
  // The row is read again at the next fetch or REFRESH: present, it shows as it
  // stands; gone for good (another session's committed delete), deleted again. The
  // rowset's status goes back too for a row the cursor deleted itself, or SetPos would
  // refuse it as deleted; one a read found gone has no values held to compare against
  // and stays deleted in the rowset until it is read again.
  for (const TxnJournal::Deleted& d : j.deleted)
    if (ks != nullptr && ks->rowStatus == d.array && d.row < ks->rowStatusCount &&
        ks->rowStatus[d.row] == SQL_ROW_DELETED) {
      ks->rowStatus[d.row] = SQL_ROW_SUCCESS;
      RowStatusTable* shown = scs->sc_shownStatus != nullptr ? *scs->sc_shownStatus : nullptr;
      const int32_t slot = rowset_slot(scs, *ks, d.row);
      if (d.own && slot > 0 && SCS_GetRowStatus(shown, slot) == SQL_ROW_DELETED)
        SCS_SetRowStatus(shown, slot, SQL_ROW_SUCCESS);
    }
  for (TxnJournal::Old& o : j.old) put_back_old_values(scs, o);
}

}  // namespace

void scs_p_MarkDeleted(SCS* scs, uint16_t* statuses, int32_t row, bool own) {
  if (statuses[row] == SQL_ROW_DELETED) return;
  statuses[row] = SQL_ROW_DELETED;
  TxnJournal* j = journal(scs);
  if (j == nullptr) return;
  try {
    j->deleted.push_back({statuses, row, own});
  } catch (const std::bad_alloc&) {
    // Unrecorded, the row stays deleted for the cursor after a rollback.
  }
}

void scs_p_JournalOldValues(SCS* scs, int32_t heldRow, int32_t row, bool rowset) {
  const Dataset* held = scs->sc_optValues;
  if (held == nullptr || heldRow < 0 || heldRow >= held->rowCount) return;
  TxnJournal* j = journal(scs);
  if (j == nullptr) return;
  for (const TxnJournal::Old& o : j->old)
    if (o.row == row && o.rowset == rowset) return;  // the first change holds what was read
  try {
    j->old.push_back({row, rowset, Dataset{}});
  } catch (const std::bad_alloc&) {
    return;
  }
  Dataset* copy = &j->old.back().values;
  if (DatasetCloneLayout(&copy, held, 1) != 0 ||
      DatasetCopyRow(copy, const_cast<Dataset*>(held), 0, static_cast<uint32_t>(heldRow), 0) != 0) {
    DatasetFree(copy);
    j->old.pop_back();
  }
}

void scs_p_JournalRowsetMoved(SCS* scs) {
  TxnJournal* j = scs->sc_txnJournal;
  if (j == nullptr) return;
  // A rowset read since shows the row as a read found it, with no values held: only a
  // static cursor, which holds its whole result, still has them.
  if (scs->sc_cursorType != SCS_STATIC)
    for (TxnJournal::Deleted& d : j->deleted) d.own = false;
  for (size_t i = j->old.size(); i-- > 0;) {
    if (!j->old[i].rowset) continue;
    DatasetFree(&j->old[i].values);
    j->old.erase(j->old.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void scs_p_FreeTxnJournal(SCS* scs) {
  delete scs->sc_txnJournal;
  scs->sc_txnJournal = nullptr;
}

void SCS_TxnEnded(SCS* scs, int32_t rolledBack) {
  if (scs == nullptr || scs->sc_txnJournal == nullptr) return;
  if (rolledBack != 0) undo(scs, *scs->sc_txnJournal);
  scs_p_FreeTxnJournal(scs);
}

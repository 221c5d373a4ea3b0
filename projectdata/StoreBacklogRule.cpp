#include "StoreBacklogRule.h"

void StoreBacklogRule::restart()
{
    m_seen = false;
    m_behind = false;
}

StoreBacklogRule::Verdict StoreBacklogRule::look(const Look &look)
{
    const bool committed = m_seen && look.doneSerial != m_done;
    const qint64 sinceCommit = look.nowMs - m_commitMs;  // the last commit before this look
    if (!m_seen || committed) {
        m_seen = true;
        m_done = look.doneSerial;
        m_commitMs = look.nowMs;
    }

    if (look.bytes >= m_bounds.stopBytes)
        return Verdict::MemoryFull;
    if (look.lagMs >= m_bounds.stopLagMs)
        return Verdict::TooFarBehind;
    if (look.lagMs < m_bounds.behindMs) {
        m_behind = false;
        return Verdict::GoOn;
    }
    if (!m_behind || (committed && (look.pending <= m_low || sinceCommit > m_bounds.stallMs))) {
        // The watch begins, the backlog came down to a new low, or the writer goes on after
        // a stall: the backlog is measured from here.
        m_behind = true;
        m_low = look.pending;
        m_lowMs = look.nowMs;
        return Verdict::GoOn;
    }
    // Judged at a commit (between two looks without one the disk may be stalling), and only
    // once the backlog has grown well over its low: a disk that just keeps up with the
    // rate, some seconds behind, leaves a backlog that goes up and down a little.
    const bool grown = look.pending > m_low + m_low / 2;
    return committed && grown && look.nowMs - m_lowMs >= m_bounds.slowMs ? Verdict::TooSlow : Verdict::GoOn;
}

const char *storeBacklogReason(StoreBacklogRule::Verdict verdict)
{
    switch (verdict) {
    case StoreBacklogRule::Verdict::MemoryFull:
        return "the memory bound is reached";
    case StoreBacklogRule::Verdict::TooFarBehind:
        return "the file is too far behind";
    case StoreBacklogRule::Verdict::TooSlow:
        return "the backlog grows while the disk writes: too slow for the rate";
    case StoreBacklogRule::Verdict::GoOn:
        break;
    }
    return "";
}

// Who may handle a document when servers share one work-queue folder.
//
// One server (the rule without MULTISERVIDOR): it holds the queue folder's
// server lock "qorscan_servidor.ctl" exclusively, so a second server over the
// same queue is refused at its start, and it handles every ready document.
//
// Several servers (MULTISERVIDOR 1 and TCP_SERV naming a PostgreSQL server):
// each holds the server lock shared (a server working alone is kept out) and
// handles a document only while it holds the document's claim in the central
// database (database/claims_db.h), taken before a stage's first step and held
// until the document leaves the server's hands: for page OCR from ".YAo"
// until ".YA1", for indexing from ".YAu" until ".YA2"/".YA3". A claim is a
// lease of ARRIENDO seconds that the server renews every half second while it
// runs (the renewal is also the check that the claims database answers, run
// whatever the server is busy with: see SetPeriodicDuty in runtime/ui.h). A
// server claims only what it will work on soon: at most ClaimBatchLimit()
// documents for page OCR and as many for indexing. A document in ".YAp" or
// ".YAv" whose claim is free (its lease ended: the holder hangs; or its
// holder's session is gone) was left by a server that no longer works on it:
// the first server to see it takes it over and redoes the stage from its
// start into its own OCR work folder. A server acts on a claim only while its
// lease is sure to last (renewed within half the lease; before it finishes a
// stage or writes a document's file, the database is asked): one that was
// stopped for longer renews first, and when it finds that another server
// took over any of its documents, it gives them all up, finishes and writes
// nothing of theirs, and clears its OCR work folder before it takes
// documents again. A server holds nothing when it starts, so it clears its
// own OCR work folder then; it does the same after losing its claims
// connection, during which it takes no document.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "work_queue/queue.h"

// Name of the server lock in the work-queue folder.
inline constexpr const char* kServerLockName = "qorscan_servidor.ctl";

// Start-up, after the settings and "ocr.ctl": takes the server lock and, with
// several servers, opens the claims connection and clears the OCR work
// folder. Throws RuntimeError (the start fails) when another server works on
// the queue in a way that excludes this one.
void ClaimsStart();
// Once per main-loop pass: renews the claims when due, reconnects after a
// loss, and clears what the lost documents left.
void ClaimsPass();
// True when claims decide who handles a document (several servers).
bool ClaimsOn();
// True while this server may take documents (always with one server).
bool ClaimsTaking();

// A document that enters the server (".YAo", ".YAu"): true when this server
// handles it now (one server; or its claim is now held and its state file is
// still there).
bool ClaimNew(const QueueDoc& doc);

enum class HeldClaim {
  kHandle,    // this server holds it: the stage goes on
  kSkip,      // another server holds it, or claims are not available now
  kTakeOver,  // it was left by a server that is gone: redo the stage from its start
};
// A document whose state says that a server has it (".YAp", ".YAv").
HeldClaim ClaimHeld(const QueueDoc& doc);

// Just before a document is advanced, or a file of the work queue written
// for it: true when this server may do it (one server; or it holds the
// claim, as the database answers now, renewing its leases). A server that
// lost its claims finishes and writes nothing: the document stays for the
// server that took it over.
bool ClaimStillHeld(const std::string& base);

// After a stage has handled `doc`: its claim stays while the document is in
// `held_state`; otherwise (it went on, or waits in its entry state), or when
// `give_up`, the claim is released.
void ClaimKeepWhile(const QueueDoc& doc, const char* held_state, bool give_up = false);

// ClaimKeepWhile at the end of a scope, whichever way the stage left it. A
// takeover's claim is kept only once its redone first steps succeeded
// (Succeeded()): otherwise the document would wait for copies never made.
class ClaimHold {
 public:
  ClaimHold(const QueueDoc& doc, const char* held_state, bool takeover = false)
      : doc_(doc), held_state_(held_state), give_up_(takeover) {}
  ~ClaimHold() { ClaimKeepWhile(doc_, held_state_, give_up_); }
  ClaimHold(const ClaimHold&) = delete;
  ClaimHold& operator=(const ClaimHold&) = delete;
  bool Succeeded(bool ok) {
    if (ok) give_up_ = false;
    return ok;
  }

 private:
  const QueueDoc& doc_;
  const char* held_state_;
  bool give_up_;
};

// The hook of a stage whose documents a server has (".YAp", ".YAv"): `handle`
// when this server holds the document, `redo` (the stage's first steps again,
// here) when it takes it over, nothing when another server has it. The claim
// is then kept while the document is in `held_state`.
bool HandleHeldDocument(const QueueDoc& doc, const char* held_state,
                        const std::function<bool()>& redo, const std::function<bool()>& handle);

// The claim key of a document: WEB, EMPRESA and its base name in upper case
// (names are matched without regard to case).
std::string ClaimKey(const std::string& base);

// The most documents that a server claims for each of its two phases (page
// OCR, indexing): twice the engine's batch (GS_OCRMAX), so that the engine
// always has the next batch while the servers share the queue by speed.
int ClaimBatchLimit();

// A claimed document as the administrator sees it.
struct DocClaim {
  std::string holder;        // the holding server as the database shows it
  int64_t renewed_age = 0;   // seconds since the holder last renewed its claims
  int64_t progress_age = 0;  // seconds since the holder last handed a document on
  int64_t expires_in = 0;    // seconds until the lease ends (negative: ended)
  bool holder_gone = false;  // the holder's claims session no longer exists
};

// For the administrator's view (qorscan-probe --cola): true when the settings
// coordinate several servers; then the claim of each claimed document among
// `bases` (base -> its claim), asked on a claims session of the caller's own.
// False with `error` when it cannot ask.
bool ClaimsConfigured();
bool ClaimHolders(const std::vector<std::string>& bases, std::map<std::string, DocClaim>& holders,
                  std::string& error);

// Number of claims held now (tests).
size_t ClaimsHeldCount();
// Drops the connection and every claim, releases the server lock (tests).
void ResetClaims();

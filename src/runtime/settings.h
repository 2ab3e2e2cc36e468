// Settings globals: each key of ENTORNO.INI fills one process-wide global
// named PBL_ followed by the key (GS_OCRDIR fills PBL_DIR_OCR, DSCAN2PDF
// PBL_PATH_SCAN2PDF, DSCAN2BD PBL_PATH_SCAN2BD, DSCANTRAYS PBL_PATH_SCANTRAYS).
// Written once at start-up by FPBL0010_CARGAR_ENTORNO_INI, then only read
// (PBL_TCP_SERV is emptied when the operator chooses to work without the
// database). Texts are Windows-1252; folders end with the separator when set.
#pragma once

#include <cstdint>
#include <string>

// Keys that the server acts on.
extern std::string PBL_TEST;           // TEST: numeric prefix not 0 = every trace line is written
extern std::string PBL_FINE_END;       // FINE_END: greatest age of one OCR engine process, seconds ("600")
extern uint8_t PBL_OCR_NOUTF8;         // OCR_!UTF8: 0 = engine texts are UTF-8 and are converted
extern std::string PBL_OCRSESION;      // OCRSESION: number naming the hot folder "<n>_QORSCAN" ("1")
extern uint8_t PBL_QORP;               // QORP: 1 = skip the page OCR request and text assembly stages
extern std::string PBL_OCRVER;         // OCRVER: title of the engine's main window
extern std::string PBL_OCRLANG;        // OCRLANG: "ENGLISH" selects the engine's English window texts
extern uint8_t PBL_OCRMODO;            // OCRMODO: 0 = engine always running; else started on demand
extern std::string PBL_OCRNOMERGE;     // OCRNOMERGE: "1" = one image per area; else one mosaic
extern int16_t PBL_GS_OCRMAX;          // GS_OCRMAX: batch size of images handed to the engine
extern std::string PBL_DIR_OCR;        // GS_OCRDIR: the OCR work folder
extern std::string PBL_GS_OCRF;        // GS_OCRF: command line that starts the OCR engine
extern std::string PBL_PATH_SCAN2PDF;  // DSCAN2PDF: the work-queue folder
extern std::string PBL_PATH_SCAN2BD;   // DSCAN2BD: parent folder of "LOG/korveld.log"
extern std::string PBL_PLAFAC;         // PLAFAC: not empty = supplier-plan rules on
extern std::string PBL_XW_LISIND;      // XW_LISIND: > 0 = index definitions from table XW_LISIND
extern std::string PBL_GI_DOCU;        // GI_DOCU: > 0 = index definitions from GI_DOCU_NOMETI
extern std::string PBL_WEB;            // WEB: tenant key of the database rows
extern std::string PBL_EMPRESA;        // EMPRESA: company key of the database rows
extern std::string PBL_TCP_SERV;       // TCP_SERV: database server ("sqlite:<file>" = embedded)
extern std::string PBL_TCP_PORT;       // TCP_PORT: database port
extern std::string PBL_TCP_USU;        // TCP_USU: database user
extern std::string PBL_TCP_PASS;       // TCP_PASS: database password (never traced, never exported)
extern std::string PBL_MOVE_SVR;       // MOVE_SVR: traced after reading
extern std::string PBL_MOVE_ID;        // MOVE_ID: traced after reading
extern int32_t PBL_RUNWAIT_MAX;        // RUNWAITMAX: seconds after which RUN_WAIT gives up a child (600)

// Keys accepted and stored but read by no operation.
extern std::string PBL_FTPWEB, PBL_QORPLENK, PBL_OCR2SVR, PBL_GS_DIMP, PBL_GESTORIA, PBL_GDECIMAL,
    PBL_GOPCINI, PBL_GS_OCRNV, PBL_GS_OCRL, PBL_GS_LSDINI, PBL_GS_LANG, PBL_GS_BASE, PBL_MOVE_USR,
    PBL_MOVE_PWD, PBL_DEFPLAFAC, PBL_TRAYD_PRO, PBL_TRAYD_OK, PBL_TRAYD_ERR, PBL_TRAYD_DEL,
    PBL_GRID_DOCU, PBL_WEB_DIRID, PBL_API_DIRID, PBL_PATH_SCANTRAYS;
extern int16_t PBL_GS_LOCAL, PBL_GS_GRID, PBL_OCR_ACTIVO;

// Resets every settings global to its start value (empty or 0); tests.
void ResetSettings();

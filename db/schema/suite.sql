-- Suite database tables that QRX reads or writes (SQLite).
-- Numeric columns carry INTEGER or REAL affinity so that comparisons with quoted
-- numbers (id = '5') match as they do on the suite's own database.

-- Operator messages: catalogue, posted messages and their formatted texts.
CREATE TABLE messages (
    number      INTEGER NOT NULL,
    lang        INTEGER NOT NULL,
    mess        TEXT,
    type        INTEGER,
    typeLogging INTEGER,
    PRIMARY KEY (number, lang)
);

CREATE TABLE arrivedMessages (
    dateYYYYMMDD          INTEGER NOT NULL,
    millisecSinceMidnight INTEGER NOT NULL,
    number                INTEGER NOT NULL
);
CREATE INDEX arrivedMessages_time ON arrivedMessages (dateYYYYMMDD, millisecSinceMidnight);

CREATE TABLE arrivedMessagesString (
    dateYYYYMMDD          INTEGER NOT NULL,
    millisecSinceMidnight INTEGER NOT NULL,
    lang                  INTEGER NOT NULL,
    mess                  TEXT
);
CREATE INDEX arrivedMessagesString_time
    ON arrivedMessagesString (dateYYYYMMDD, millisecSinceMidnight);

-- Users and the message pop-ups each user has switched off.
CREATE TABLE users (
    id   INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE
);

CREATE TABLE disabled_popup_mess (
    id      INTEGER NOT NULL,   -- users.id
    type    INTEGER,
    number  INTEGER,
    message TEXT
);

-- Parameter tokens. Value ids are per value table: one id may appear in several of them.
CREATE TABLE token_value (
    token          TEXT NOT NULL PRIMARY KEY,
    value_id       INTEGER NOT NULL,
    description_id INTEGER
);

CREATE TABLE float_values (
    id    INTEGER PRIMARY KEY,
    value REAL
);

CREATE TABLE integer_values (
    id    INTEGER PRIMARY KEY,
    value INTEGER
);

CREATE TABLE varchar_values (
    id    INTEGER PRIMARY KEY,
    value TEXT
);

-- token_value.description_id -> (language) -> descriptions.id
CREATE TABLE descriptions_language (
    id             INTEGER NOT NULL,
    language       INTEGER NOT NULL,
    description_id INTEGER NOT NULL,
    PRIMARY KEY (id, language)
);

CREATE TABLE descriptions (
    id          INTEGER PRIMARY KEY,
    description TEXT
);

-- Processes of the suite and the process ids registered by running programs.
CREATE TABLE process (
    pid         INTEGER PRIMARY KEY,
    processname TEXT NOT NULL UNIQUE
);

CREATE TABLE pid_list (
    pid       INTEGER,
    proc_name TEXT NOT NULL
);

CREATE TABLE orv_version (
    current_version     INTEGER,
    current_versionname TEXT
);

-- Logging configuration.
CREATE TABLE qrx_datagram_send (
    id_datagram   INTEGER PRIMARY KEY,
    datagram_type INTEGER
);

CREATE TABLE qrx_never_log (
    id          INTEGER NOT NULL,   -- process.pid
    datagram_id INTEGER NOT NULL    -- qrx_datagram_send.id_datagram
);

CREATE TABLE qrx_additional_log (
    id          INTEGER NOT NULL,   -- process.pid
    datagram_id INTEGER NOT NULL
);

-- One row per sounder, owned by the logging process that records it.
CREATE TABLE qrx_parameters (
    id                         INTEGER PRIMARY KEY,
    process_id                 INTEGER,   -- process.pid
    soundertype                INTEGER,
    serialnumber               INTEGER,
    rawdata_location           TEXT,
    rawdata_location_structure TEXT,
    file_name_structure        TEXT,
    comment                    TEXT
);

CREATE VIEW qrx_all_parameters_v AS
    SELECT process.processname AS processname,
           qrx_parameters.soundertype AS soundertype,
           qrx_parameters.serialnumber AS serialnumber,
           qrx_parameters.rawdata_location AS rawdata_location,
           qrx_parameters.rawdata_location_structure AS rawdata_location_structure,
           qrx_parameters.file_name_structure AS file_name_structure,
           qrx_parameters.comment AS comment
    FROM qrx_parameters JOIN process ON process.pid = qrx_parameters.process_id;

-- Processing-unit addresses of a sounder.
CREATE TABLE distr_dgm_newfmt (
    qrx_id                INTEGER NOT NULL,   -- qrx_parameters.id
    pu_mcast_ip_enabled   INTEGER,
    pu_mcast_ip_value     TEXT,
    pu_mcast_port_enabled INTEGER,
    pu_mcast_port_value   INTEGER,
    multisocket           INTEGER,
    pu_ip                 TEXT,
    pu_slave_ip           TEXT
);

-- Datagram subscriptions of the suite's other processes.
CREATE TABLE datagram_dist (
    conf_id      INTEGER PRIMARY KEY,
    soundertype  INTEGER,
    serialnumber INTEGER,
    datagram     TEXT,
    ip           TEXT,
    port         INTEGER,
    udp_tcp      INTEGER,
    distr_mode   INTEGER,
    distr_param  INTEGER,
    intern       INTEGER
);

-- Sounder status, one row per sounder and user.
CREATE TABLE sounder_status_map (
    id                INTEGER NOT NULL,   -- users.id
    name              TEXT,
    soundertype       INTEGER,
    serialnumber      INTEGER,
    headno            INTEGER,
    ip                TEXT,
    port              INTEGER,
    system_descr      INTEGER,
    bist99            INTEGER,
    started           INTEGER,
    initSounderStart  INTEGER,
    pinging           INTEGER,
    pingStatus        INTEGER,
    initialPingCnt    INTEGER,
    logging           INTEGER,
    wcol_logging      INTEGER,
    stave_logging     INTEGER,
    error             INTEGER,
    ping_error        INTEGER,
    trans             INTEGER,
    prev_pinging      INTEGER,
    tx_arraysize      INTEGER,
    rx_arraysize      INTEGER,
    tx1_serno         INTEGER,
    tx2_serno         INTEGER,
    tx3_serno         INTEGER,
    rx1_serno         INTEGER,
    rx2_serno         INTEGER,
    rx3_serno         INTEGER,
    rx4_serno         INTEGER,
    dummy_es          INTEGER,
    logging_only_mode INTEGER,
    str_system_descr  TEXT,
    mcast_log         TEXT,
    multisocket       INTEGER,
    pu_drop_status    INTEGER
);

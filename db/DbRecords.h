#pragma once
// Fixed-width row records of the suite's configuration and status tables, as CDBoperations
// returns them. A character field holds a NUL-terminated text, cut to its width less one.

#include <cstdint>

// One row of qrx_all_parameters_v.
struct tagProcessParameters
{
    int soundertype;
    int serialnumber;
    char rawdata_location[300];
    char rawdata_location_structure[300];
    char file_name_structure[300];
    char comment[100];
};

// One row of distr_dgm_newfmt: the processing unit's addresses.
struct tagPuAddresses
{
    int qrx_id;
    int pu_mcast_ip_enabled;
    char pu_mcast_ip_value[50];
    int pu_mcast_port_enabled;
    int pu_mcast_port_value;
    int multisocket;
    char pu_ip[50];
    char pu_slave_ip[50];
};

// One row of datagram_dist: a subscription of another suite process.
struct tagDatagramDist
{
    int conf_id;
    int soundertype;
    int serialnumber;
    char datagram[50];
    char ip[50];
    int port;
    int udp_tcp;
    int distr_mode;
    int distr_param;
    int reserved1; // not read; 0
    int reserved2; // not read; 0
    int intern;
};

// One row of sounder_status_map. A bool holds 1 for a non-zero column, a uint8 the column's low byte.
struct tagSounderStatus
{
    char name[52];
    int soundertype;
    int serialnumber;
    int headno;
    char ip[200];
    int port;
    int system_descr;
    bool bist99;
    bool started;
    bool initSounderStart;
    bool pinging;
    bool pingStatus;
    int initialPingCnt;
    bool logging;
    bool wcol_logging;
    bool stave_logging;
    int error;
    int ping_error;
    int trans;
    uint8_t prev_pinging;
    uint8_t tx_arraysize;
    uint8_t rx_arraysize;
    int tx1_serno;
    int tx2_serno;
    int tx3_serno;
    int rx1_serno;
    int rx2_serno;
    int rx3_serno;
    int rx4_serno;
    bool dummy_es;
    bool logging_only_mode;
    char str_system_descr[3000];
    char mcast_log[50];
    int multisocket;
    bool pu_drop_status;
};

// Token value kinds of the suite database.
enum ETokenRecordType
{
    TOKEN_RECORD_FLOAT = 1,
    TOKEN_RECORD_INTEGER = 2,
    TOKEN_RECORD_TEXT = 3,
};

// A parameter token read over ODBC: its type, then the value of that type.
struct tagTokenRecord
{
    int type;
    union
    {
        double floatValue;
        int intValue;
        char textValue[300];
    };
};

/*
 * Translates between port numbers and service names using one fixed table, in both directions.
 * Turning a port into text is a binary search over the table, which is why its rows must stay in
 * port order. Turning text into a port takes a number as it stands and otherwise looks the word up
 * in a hash map, built from the same table the first time a name is needed. The two directions are
 * not exact inverses: several ports share a name, and several names share a port, so in both cases
 * the earlier row wins. Apart from the per-thread text buffer and that map, which is not changed
 * once built, no state is kept between calls.
 */
#include "acl/ServiceName.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>
#include <cstring>
#include <string>
#include <unordered_map>

#include "acl/NumberWord.h"
#include "base/cpsNumbers.h"

namespace {

// One pairing of a port with a name. A port with several names takes several neighbouring rows,
// and a name used by several ports appears once under each, as "compressnet" does for 2 and 3.
struct ServiceRow {
  // Not unique in the table. The value 0 is kept for the closing row, so port 0 can have no name
  // of its own.
  unsigned short port;
  // Points to a string literal, so it stays valid for the whole run and can be handed to callers
  // without a copy. It is null in the closing row alone, and the loop that fills the name map
  // stops at the first null, so a null name higher up would hide the rows after it from name
  // lookup.
  const char* name;
};

// Sorted by port. The first row of a port gives its display name; further
// rows are names also accepted when reading. Ends with port 0.
constexpr ServiceRow kServices[] = {
    {1, "tcpmux"}, {2, "compressnet"}, {3, "compressnet"}, {4, "rje"}, {7, "echo"}, {9, "discard"},
    {11, "systat"}, {13, "daytime"}, {17, "qotd"}, {18, "msp"}, {19, "chargen"}, {20, "ftp-data"},
    {20, "ftp-data-data"}, {21, "ftp"}, {22, "ssh"}, {23, "telnet"}, {25, "smtp"}, {27, "nsw-fe"},
    {29, "msg-icp"}, {31, "msg-auth"}, {33, "dsp"}, {37, "time"}, {38, "rap"}, {39, "rlp"}, {41, "graphics"},
    {42, "nameserver"}, {43, "nicname"}, {43, "whois"}, {44, "mpm-flags"}, {45, "mpm"}, {46, "mpm-snd"},
    {47, "ni-ftp"}, {48, "auditd"}, {49, "tacacs"}, {50, "re-mail-ck"}, {51, "la-maint"}, {52, "xns-time"},
    {53, "dns"}, {53, "domain"}, {54, "xns-ch"}, {55, "isi-gl"}, {56, "xns-auth"}, {57, "mtp"},
    {58, "xns-mail"}, {61, "ni-mail"}, {62, "acas"}, {63, "whois++"}, {64, "covia"}, {65, "tacacs-ds"},
    {66, "sql*net"}, {67, "bootps"}, {68, "bootpc"}, {69, "tftp"}, {70, "gopher"}, {71, "netrjs-1"},
    {72, "netrjs-2"}, {73, "netrjs-3"}, {74, "netrjs-4"}, {76, "deos"}, {77, "netrjs"}, {78, "vettcp"},
    {79, "finger"}, {80, "http"}, {80, "www"}, {81, "hosts2-ns"}, {82, "xfer"}, {83, "mit-ml-dev"},
    {84, "ctf"}, {85, "mit-ml-dev"}, {86, "mfcobol"}, {87, "ttylink"}, {88, "kerberos-sec"},
    {89, "su-mit-tg"}, {90, "dnsix"}, {91, "mit-dov"}, {92, "npp"}, {93, "dcp"}, {94, "objcall"},
    {95, "supdup"}, {96, "dixie"}, {97, "swift-rvf"}, {98, "tacnews"}, {99, "metagram"}, {100, "newacct"},
    {101, "hostname"}, {102, "iso-tsap"}, {103, "gppitnp"}, {104, "acr-nema"}, {105, "csnet-ns"},
    {106, "pop3pw"}, {106, "3com-tsmux"}, {107, "rtelnet"}, {108, "snagas"}, {109, "pop2"}, {110, "pop3"},
    {111, "sunrpc"}, {112, "mcidas"}, {113, "auth"}, {113, "ident"}, {114, "audionews"}, {115, "sftp"},
    {116, "ansanotify"}, {117, "uucp-path"}, {118, "sqlserv"}, {119, "nntp"}, {120, "cfdptkt"}, {121, "erpc"},
    {122, "smakynet"}, {123, "ntp"}, {124, "ansatrader"}, {125, "locus-map"}, {126, "unitary"},
    {127, "locus-con"}, {128, "gss-xlicen"}, {129, "pwdgen"}, {130, "cisco-fna"}, {131, "cisco-tna"},
    {132, "cisco-sys"}, {133, "statsrv"}, {134, "ingres-net"}, {135, "loc-srv"}, {136, "profile"},
    {137, "netbios-ns"}, {138, "netbios-dgm"}, {139, "netbios-ssn"}, {139, "netbios-ss"}, {140, "emfis-data"},
    {141, "emfis-cntl"}, {142, "bl-idm"}, {143, "imap"}, {143, "imap4"}, {144, "NeWS"}, {145, "uaac"},
    {146, "iso-tp0"}, {147, "iso-ip"}, {148, "cronus"}, {149, "aed-512"}, {150, "sql-net"}, {151, "hems"},
    {152, "bftp"}, {153, "sgmp"}, {154, "netsc-prod"}, {155, "netsc-dev"}, {156, "sqlsrv"}, {157, "knet-cmp"},
    {158, "pcmail-srv"}, {159, "nss-routing"}, {160, "sgmp-traps"}, {161, "snmp"}, {162, "snmptrap"},
    {163, "cmip-man"}, {164, "cmip-agent"}, {165, "xns-courier"}, {166, "s-net"}, {167, "namp"},
    {168, "rsvd"}, {169, "send"}, {170, "print-srv"}, {171, "multiplex"}, {172, "cl/1"}, {173, "xyplex-mux"},
    {174, "mailq"}, {175, "vmnet"}, {176, "genrad-mux"}, {177, "xdmcp"}, {178, "NextStep"}, {179, "bgp"},
    {180, "ris"}, {181, "unify"}, {182, "audit"}, {183, "ocbinder"}, {184, "ocserver"}, {185, "remote-kis"},
    {186, "kis"}, {187, "aci"}, {188, "mumps"}, {189, "qft"}, {190, "gacp"}, {191, "prospero"},
    {192, "osu-nms"}, {193, "srmp"}, {194, "irc"}, {195, "dn6-nlm-aud"}, {196, "dn6-smm-red"}, {197, "dls"},
    {198, "dls-mon"}, {199, "smux"}, {200, "src"}, {201, "at-rtmp"}, {202, "at-nbp"}, {203, "at-3"},
    {204, "at-echo"}, {205, "at-5"}, {206, "at-zis"}, {207, "at-7"}, {208, "at-8"}, {209, "qmtp"},
    {210, "z39.50"}, {211, "914c/g"}, {212, "anet"}, {213, "ipx"}, {214, "vmpwscs"}, {215, "softpc"},
    {216, "CAIlic"}, {217, "dbase"}, {218, "mpp"}, {219, "uarps"}, {220, "imap3"}, {221, "fln-spx"},
    {222, "rsh-spx"}, {223, "cdc"}, {242, "direct"}, {243, "sur-meas"}, {244, "dayna"}, {245, "link"},
    {246, "dsp3270"}, {247, "subntbcst_tftp"}, {248, "bhfhs"}, {256, "rap"}, {257, "set"}, {258, "yak-chat"},
    {259, "esro-gen"}, {260, "openport"}, {261, "nsiiops"}, {262, "arcisdms"}, {263, "hdap"}, {264, "bgmp"},
    {280, "http-mgmt"}, {281, "personal-link"}, {282, "cableport-ax"}, {308, "novastorbakcup"},
    {309, "entrusttime"}, {310, "bhmds"}, {311, "asip-webadmin"}, {312, "vslmp"}, {313, "magenta-logic"},
    {314, "opalis-robot"}, {315, "dpsi"}, {316, "decauth"}, {317, "zannet"}, {321, "pip"}, {344, "pdap"},
    {345, "pawserv"}, {346, "zserv"}, {347, "fatserv"}, {348, "csi-sgwp"}, {349, "mftp"},
    {350, "matip-type-a"}, {351, "matip-type-b"}, {351, "bhoetty"}, {352, "dtag-ste-sb"}, {352, "bhoedap4"},
    {353, "ndsauth"}, {354, "bh611"}, {355, "datex-asn"}, {356, "cloanto-net-1"}, {357, "bhevent"},
    {358, "shrinkwrap"}, {359, "tenebris_nts"}, {360, "scoi2odialog"}, {361, "semantix"}, {362, "srssend"},
    {363, "rsvp_tunnel"}, {364, "aurora-cmgr"}, {365, "dtk"}, {366, "odmr"}, {367, "mortgageware"},
    {368, "qbikgdp"}, {369, "rpc2portmap"}, {370, "codaauth2"}, {371, "clearcase"}, {372, "ulistserv"},
    {373, "legent-1"}, {374, "legent-2"}, {375, "hassle"}, {376, "nip"}, {377, "tnETOS"}, {378, "dsETOS"},
    {379, "is99c"}, {380, "is99s"}, {381, "hp-collector"}, {382, "hp-managed-node"}, {383, "hp-alarm-mgr"},
    {384, "arns"}, {385, "ibm-app"}, {386, "asa"}, {387, "aurp"}, {388, "unidata-ldm"}, {389, "ldap"},
    {390, "uis"}, {391, "synotics-relay"}, {392, "synotics-broker"}, {393, "dis"}, {394, "embl-ndt"},
    {395, "netcp"}, {396, "netware-ip"}, {397, "mptn"}, {398, "kryptolan"}, {399, "iso-tsap-c2"},
    {400, "work-sol"}, {401, "ups"}, {402, "genie"}, {403, "decap"}, {404, "nced"}, {405, "ncld"},
    {406, "imsp"}, {407, "timbuktu"}, {408, "prm-sm"}, {409, "prm-nm"}, {410, "decladebug"}, {411, "rmt"},
    {412, "synoptics-trap"}, {413, "smsp"}, {414, "infoseek"}, {415, "bnet"}, {416, "silverplatter"},
    {417, "onmux"}, {418, "hyper-g"}, {419, "ariel1"}, {420, "smpte"}, {421, "ariel2"}, {422, "ariel3"},
    {423, "opc-job-start"}, {424, "opc-job-track"}, {425, "icad-el"}, {426, "smartsdp"}, {427, "svrloc"},
    {428, "ocs_cmu"}, {429, "ocs_amu"}, {430, "utmpsd"}, {431, "utmpcd"}, {432, "iasd"}, {433, "nnsp"},
    {434, "mobileip-agent"}, {434, "mobile-ip"}, {435, "mobilip-mn"}, {436, "dna-cml"}, {437, "comscm"},
    {438, "dsfgw"}, {439, "dasp"}, {440, "sgcp"}, {441, "decvms-sysmgt"}, {442, "cvc_hostd"}, {443, "https"},
    {444, "snpp"}, {445, "microsoft-ds"}, {446, "ddm-rdb"}, {447, "ddm-dfm"}, {448, "ddm-ssl"},
    {449, "as-servermap"}, {450, "tserver"}, {451, "sfs-smp-net"}, {452, "sfs-config"},
    {453, "creativeserver"}, {454, "contentserver"}, {455, "creativepartnr"}, {456, "macon-tcp"},
    {456, "macon-ucp"}, {457, "scohelp"}, {458, "appleqtc"}, {459, "ampr-rcmd"}, {460, "skronk"},
    {461, "datasurfsrv"}, {462, "datasurfsrvsec"}, {463, "alpes"}, {464, "kpasswd5"}, {464, "kpasswd"},
    {465, "smtps"}, {466, "digital-vrc"}, {467, "mylex-mapd"}, {468, "photuris"}, {469, "rcp"},
    {470, "scx-proxy"}, {471, "mondex"}, {472, "ljk-login"}, {473, "hybrid-pop"}, {474, "tn-tl-w1"},
    {475, "tcpnethaspsrv"}, {476, "tn-tl-fd1"}, {477, "ss7ns"}, {478, "spsc"}, {479, "iafserver"},
    {480, "iafdbase"}, {481, "ph"}, {482, "bgs-nsi"}, {483, "ulpnet"}, {484, "integra-sme"},
    {485, "powerburst"}, {486, "avian"}, {487, "saft"}, {488, "gss-http"}, {489, "nest-protocol"},
    {490, "micom-pfs"}, {491, "go-login"}, {492, "ticf-1"}, {493, "ticf-2"}, {494, "pov-ray"},
    {495, "intecourier"}, {496, "pim-rp-disc"}, {496, "pim-auto-rp"}, {497, "dantz"}, {498, "siam"},
    {499, "iso-ill"}, {500, "isakmp"}, {501, "stmf"}, {502, "asa-appl-proto"}, {503, "intrinsa"},
    {504, "citadel"}, {505, "mailbox-lm"}, {506, "ohimsrv"}, {507, "crs"}, {508, "xvttp"}, {509, "snare"},
    {510, "fcp"}, {511, "passgo"}, {512, "exec"}, {512, "biff"}, {513, "login"}, {513, "who"}, {514, "cmd"},
    {514, "shell"}, {514, "syslog"}, {515, "printer"}, {515, "lpd"}, {516, "videotex"}, {517, "talk"},
    {518, "ntalk"}, {519, "utime"}, {520, "efs"}, {520, "rip"}, {520, "router"}, {521, "ripng"}, {522, "ulp"},
    {523, "ibm-db2"}, {524, "ncp"}, {525, "timed"}, {526, "tempo"}, {527, "stx"}, {528, "custix"},
    {529, "irc-serv"}, {530, "courier"}, {531, "conference"}, {532, "netnews"}, {533, "netwall"},
    {534, "mm-admin"}, {535, "iiop"}, {536, "opalis-rdv"}, {537, "nmsp"}, {538, "gdomap"},
    {539, "apertus-ldp"}, {540, "uucp"}, {541, "uucp-rlogin"}, {542, "commerce"}, {543, "klogin"},
    {544, "kshell"}, {545, "appleqtcsrvr"}, {546, "dhcpv6-client"}, {547, "dhcpv6-server"},
    {548, "afpovertcp"}, {549, "idfp"}, {550, "new-rwho"}, {551, "cybercash"}, {552, "deviceshare"},
    {553, "pirp"}, {554, "rtsp"}, {555, "dsf"}, {556, "remotefs"}, {557, "openvms-sysipc"}, {558, "sdnskmp"},
    {559, "teedtap"}, {560, "rmonitor"}, {561, "monitor"}, {562, "chshell"}, {563, "nntps"}, {564, "9pfs"},
    {565, "whoami"}, {566, "streettalk"}, {567, "banyan-rpc"}, {568, "ms-shuttle"}, {569, "ms-rome"},
    {570, "meter"}, {571, "umeter"}, {572, "sonar"}, {573, "banyan-vip"}, {574, "ftp-agent"}, {575, "vemmi"},
    {576, "ipcd"}, {577, "vnas"}, {578, "ipdd"}, {579, "decbsrv"}, {580, "sntp-heartbeat"}, {581, "bdp"},
    {582, "scc-security"}, {583, "philips-vc"}, {584, "keyserver"}, {585, "imap4-ssl"}, {586, "password-chg"},
    {587, "submission"}, {588, "cal"}, {589, "eyelink"}, {590, "tns-cml"}, {591, "http-alt"},
    {592, "eudora-set"}, {593, "http-rpc-epmap"}, {594, "tpip"}, {595, "cab-protocol"}, {596, "smsd"},
    {597, "ptcnameservice"}, {598, "sco-websrvrmg3"}, {599, "acp"}, {600, "ipcserver"}, {606, "urm"},
    {607, "nqs"}, {608, "sift-uft"}, {609, "npmp-trap"}, {610, "npmp-local"}, {611, "npmp-gui"},
    {614, "sshell"}, {634, "ginad"}, {636, "ldaps"}, {666, "mdqs"}, {666, "doom"}, {674, "acap"},
    {704, "elcsd"}, {709, "entrustmanager"}, {729, "netviewdm1"}, {730, "netviewdm2"}, {731, "netviewdm3"},
    {741, "netgw"}, {742, "netrcs"}, {744, "flexlm"}, {747, "fujitsu-dev"}, {748, "ris-cm"},
    {749, "kerberos-adm"}, {750, "kerberos-iv"}, {751, "kerberos_master"}, {751, "pump"}, {752, "qrh"},
    {753, "rrh"}, {754, "krb_prop"}, {754, "tell"}, {758, "nlogin"}, {759, "con"}, {760, "krbupdate"},
    {760, "ns"}, {761, "kpasswd"}, {761, "rxe"}, {762, "quotad"}, {763, "cycleserv"}, {764, "omserv"},
    {765, "webster"}, {767, "phonebook"}, {769, "vid"}, {770, "cadlock"}, {771, "rtip"}, {772, "cycleserv2"},
    {773, "submit"}, {773, "notify"}, {774, "rpasswd"}, {774, "acmaint_dbd"}, {775, "entomb"},
    {775, "acmaint_transd"}, {776, "wpages"}, {780, "wpgs"}, {786, "concert"}, {800, "mdbs_daemon"},
    {801, "device"}, {871, "supfilesrv"}, {873, "rsync"}, {888, "accessbuilder"}, {901, "swat"},
    {989, "ftps-data"}, {990, "ftps"}, {992, "telnets"}, {993, "imaps"}, {994, "ircs"}, {995, "pop3s"},
    {996, "vsinet"}, {997, "maitrd"}, {998, "busboy"}, {999, "garcon"}, {999, "puprouter"}, {1000, "cadlock"},
    {1025, "blackjack"}, {1030, "iad1"}, {1031, "iad2"}, {1032, "iad3"}, {1058, "nim"}, {1059, "nimreg"},
    {1067, "instl_boots"}, {1068, "instl_bootc"}, {1080, "socks"}, {1083, "ansoft-lm-1"},
    {1084, "ansoft-lm-2"}, {1109, "kpop"}, {1110, "nfsd-status"}, {1127, "supfiledbg"}, {1155, "nfa"},
    {1178, "skkserv"}, {1212, "lupa"}, {1222, "nerv"}, {1248, "hermes"}, {1281, "healthd"},
    {1346, "alta-ana-lm"}, {1347, "bbn-mmc"}, {1348, "bbn-mmx"}, {1349, "sbook"}, {1350, "editbench"},
    {1351, "equationbuilder"}, {1352, "lotusnote"}, {1353, "relief"}, {1354, "rightbrain"},
    {1355, "intuitive-edge"}, {1356, "cuillamartin"}, {1357, "pegboard"}, {1358, "connlcli"}, {1359, "ftsrv"},
    {1360, "mimer"}, {1361, "linx"}, {1362, "timeflies"}, {1363, "ndm-requester"}, {1364, "ndm-server"},
    {1365, "adapt-sna"}, {1366, "netware-csp"}, {1367, "dcs"}, {1368, "screencast"}, {1369, "gv-us"},
    {1370, "us-gv"}, {1371, "fc-cli"}, {1372, "fc-ser"}, {1373, "chromagrafx"}, {1374, "molly"},
    {1375, "bytex"}, {1376, "ibm-pps"}, {1377, "cichlid"}, {1378, "elan"}, {1379, "dbreporter"},
    {1380, "telesis-licman"}, {1381, "apple-licman"}, {1383, "gwha"}, {1384, "os-licman"},
    {1385, "atex_elmd"}, {1386, "checksum"}, {1387, "cadsi-lm"}, {1388, "objective-dbc"}, {1389, "iclpv-dm"},
    {1390, "iclpv-sc"}, {1391, "iclpv-sas"}, {1392, "iclpv-pm"}, {1393, "iclpv-nls"}, {1394, "iclpv-nlc"},
    {1395, "iclpv-wsm"}, {1396, "dvl-activemail"}, {1397, "audio-activmail"}, {1398, "video-activmail"},
    {1399, "cadkey-licman"}, {1400, "cadkey-tablet"}, {1401, "goldleaf-licman"}, {1402, "prm-sm-np"},
    {1403, "prm-nm-np"}, {1404, "igi-lm"}, {1405, "ibm-res"}, {1406, "netlabs-lm"}, {1407, "dbsa-lm"},
    {1408, "sophia-lm"}, {1409, "here-lm"}, {1410, "hiq"}, {1411, "af"}, {1412, "innosys"},
    {1413, "innosys-acl"}, {1414, "ibm-mqseries"}, {1415, "dbstar"}, {1416, "novell-lu6.2"},
    {1417, "timbuktu-srv1"}, {1418, "timbuktu-srv2"}, {1419, "timbuktu-srv3"}, {1420, "timbuktu-srv4"},
    {1421, "gandalf-lm"}, {1422, "autodesk-lm"}, {1423, "essbase"}, {1424, "hybrid"}, {1425, "zion-lm"},
    {1426, "sas-1"}, {1427, "mloadd"}, {1428, "informatik-lm"}, {1429, "nms"}, {1430, "tpdu"}, {1431, "rgtp"},
    {1432, "blueberry-lm"}, {1433, "ms-sql-s"}, {1434, "ms-sql-m"}, {1435, "ibm-cics"}, {1436, "sas-2"},
    {1437, "tabula"}, {1438, "eicon-server"}, {1439, "eicon-x25"}, {1440, "eicon-slp"}, {1441, "cadis-1"},
    {1442, "cadis-2"}, {1443, "ies-lm"}, {1444, "marcam-lm"}, {1445, "proxima-lm"}, {1446, "ora-lm"},
    {1447, "apri-lm"}, {1448, "oc-lm"}, {1449, "peport"}, {1450, "dwf"}, {1451, "infoman"},
    {1452, "gtegsc-lm"}, {1453, "genie-lm"}, {1454, "interhdl_elmd"}, {1455, "esl-lm"}, {1456, "dca"},
    {1457, "valisys-lm"}, {1458, "nrcabq-lm"}, {1459, "proshare1"}, {1460, "proshare2"},
    {1461, "ibm_wrless_lan"}, {1462, "world-lm"}, {1463, "nucleus"}, {1464, "msl_lmd"}, {1465, "pipes"},
    {1466, "oceansoft-lm"}, {1467, "csdmbase"}, {1468, "csdm"}, {1469, "aal-lm"}, {1470, "uaiact"},
    {1471, "csdmbase"}, {1472, "csdm"}, {1473, "openmath"}, {1474, "telefinder"}, {1475, "taligent-lm"},
    {1476, "clvm-cfg"}, {1477, "ms-sna-server"}, {1478, "ms-sna-base"}, {1479, "dberegister"},
    {1480, "pacerforum"}, {1481, "airs"}, {1482, "miteksys-lm"}, {1483, "afs"}, {1484, "confluent"},
    {1485, "lansource"}, {1486, "nms_topo_serv"}, {1487, "localinfosrvr"}, {1488, "docstor"},
    {1489, "dmdocbroker"}, {1490, "insitu-conf"}, {1491, "anynetgateway"}, {1492, "stone-design-1"},
    {1493, "netmap_lm"}, {1494, "ica"}, {1495, "cvc"}, {1496, "liberty-lm"}, {1497, "rfx-lm"},
    {1498, "watcom-sql"}, {1499, "fhc"}, {1500, "vlsi-lm"}, {1501, "sas-3"}, {1502, "shivadiscovery"},
    {1503, "imtc-mcs"}, {1504, "evb-elm"}, {1505, "funkproxy"}, {1506, "utcd"}, {1507, "symplex"},
    {1508, "diagmond"}, {1509, "robcad-lm"}, {1510, "mvx-lm"}, {1511, "3l-l1"}, {1512, "wins"},
    {1513, "fujitsu-dtc"}, {1514, "fujitsu-dtcns"}, {1515, "ifor-protocol"}, {1516, "vpad"}, {1517, "vpac"},
    {1518, "vpvd"}, {1519, "vpvc"}, {1520, "atm-zip-office"}, {1521, "ncube-lm"}, {1522, "rna-lm"},
    {1523, "cichild-lm"}, {1524, "ingreslock"}, {1525, "prospero-np"}, {1525, "orasrv"}, {1526, "pdap-np"},
    {1527, "tlisrv"}, {1528, "mciautoreg"}, {1529, "support"}, {1529, "coauthor"}, {1530, "rap-service"},
    {1531, "rap-listen"}, {1532, "miroconnect"}, {1533, "virtual-places"}, {1534, "micromuse-lm"},
    {1535, "ampr-info"}, {1536, "ampr-inter"}, {1537, "sdsc-lm"}, {1538, "3ds-lm"}, {1539, "intellistor-lm"},
    {1540, "rds"}, {1541, "rds2"}, {1542, "gridgen-elmd"}, {1543, "simba-cs"}, {1544, "aspeclmd"},
    {1545, "vistium-share"}, {1546, "abbaccuray"}, {1547, "laplink"}, {1548, "axon-lm"}, {1549, "shivahose"},
    {1550, "3m-image-lm"}, {1551, "hecmtl-db"}, {1552, "pciarray"}, {1600, "issd"}, {1650, "nkd"},
    {1651, "shiva_confsrvr"}, {1652, "xnmp"}, {1661, "netview-aix-1"}, {1662, "netview-aix-2"},
    {1663, "netview-aix-3"}, {1664, "netview-aix-4"}, {1665, "netview-aix-5"}, {1666, "netview-aix-6"},
    {1667, "netview-aix-7"}, {1668, "netview-aix-8"}, {1669, "netview-aix-9"}, {1670, "netview-aix-10"},
    {1671, "netview-aix-11"}, {1672, "netview-aix-12"}, {1723, "pptp"}, {1986, "licensedaemon"},
    {1987, "tr-rsrb-p1"}, {1988, "tr-rsrb-p2"}, {1989, "tr-rsrb-p3"}, {1989, "mshnet"}, {1990, "stun-p1"},
    {1991, "stun-p2"}, {1992, "stun-p3"}, {1992, "ipsendmsg"}, {1993, "snmp-tcp-port"}, {1994, "stun-port"},
    {1995, "perf-port"}, {1996, "tr-rsrb-port"}, {1997, "gdp-port"}, {1998, "x25-svc-port"},
    {1999, "tcp-id-port"}, {2000, "callbook"}, {2001, "dc"}, {2002, "globe"}, {2003, "cfingerd"},
    {2004, "mailbox"}, {2005, "berknet"}, {2006, "invokator"}, {2007, "dectalk"}, {2008, "conf"},
    {2009, "news"}, {2010, "search"}, {2011, "raid-cc"}, {2012, "ttyinfo"}, {2013, "raid-am"},
    {2014, "troff"}, {2015, "cypress"}, {2016, "bootserver"}, {2017, "cypress-stat"}, {2018, "terminaldb"},
    {2019, "whosockami"}, {2020, "xinupageserver"}, {2021, "servexec"}, {2022, "down"},
    {2023, "xinuexpansion3"}, {2024, "xinuexpansion4"}, {2025, "ellpack"}, {2026, "scrabble"},
    {2027, "shadowserver"}, {2028, "submitserver"}, {2030, "device2"}, {2032, "blackboard"},
    {2033, "glogger"}, {2034, "scoremgr"}, {2035, "imsldoc"}, {2038, "objectmanager"}, {2040, "lam"},
    {2041, "interbase"}, {2042, "isis"}, {2043, "isis-bcast"}, {2044, "rimsl"}, {2045, "cdfunc"},
    {2046, "sdfunc"}, {2048, "dls-monitor"}, {2049, "nfsd"}, {2049, "nfs"}, {2065, "dlsrpn"},
    {2067, "dlswpn"}, {2105, "eklogin"}, {2106, "ekshell"}, {2108, "rkinit"}, {2201, "ats"},
    {2232, "ivs-video"}, {2241, "ivsd"}, {2307, "pehelp"}, {2401, "cvspserver"}, {2430, "venus"},
    {2431, "venus-se"}, {2432, "codasrv"}, {2433, "codasrv-se"}, {2500, "rtsserv"}, {2501, "rtsclient"},
    {2564, "hp-3000-telnet"}, {2600, "zebrasrv"}, {2601, "zebra"}, {2602, "ripd"}, {2603, "ripngd"},
    {2604, "ospfd"}, {2605, "bgpd"}, {2606, "ospf6d"}, {2628, "dict"}, {2766, "listen"}, {2784, "www-dev"},
    {3049, "NSWS"}, {3086, "sj3"}, {3141, "vmodem"}, {3264, "ccmail"}, {3333, "dec-notes"}, {3421, "bmap"},
    {3455, "prsvp"}, {3456, "vat"}, {3457, "vat-control"}, {3900, "udt_os"}, {3984, "mapper-nodemgr"},
    {3985, "mapper-mapethd"}, {3986, "mapper-ws_ethd"}, {4008, "netcheque"}, {4045, "lockd"},
    {4132, "nuts_dem"}, {4133, "nuts_bootp"}, {4321, "rwhois"}, {4343, "unicall"}, {4444, "krb524"},
    {4444, "nv-video"}, {4500, "sae-urn"}, {4557, "fax"}, {4559, "hylafax"}, {4672, "rfa"},
    {5000, "commplex-main"}, {5001, "commplex-link"}, {5002, "rfe"}, {5010, "telelpathstart"},
    {5011, "telelpathattack"}, {5050, "mmcc"}, {5145, "rmonitor_secure"}, {5190, "aol"}, {5191, "aol-1"},
    {5192, "aol-2"}, {5193, "aol-3"}, {5222, "jabber-client"}, {5236, "padl2sim"}, {5269, "jabber-server"},
    {5300, "hacl-hb"}, {5301, "hacl-gs"}, {5302, "hacl-cfg"}, {5303, "hacl-probe"}, {5304, "hacl-local"},
    {5305, "hacl-test"}, {5308, "cfengine"}, {5432, "postgresql"}, {5680, "canna"}, {5713, "proshareaudio"},
    {5714, "prosharevideo"}, {5715, "prosharedata"}, {5716, "prosharerequest"}, {5717, "prosharenotify"},
    {5999, "cvsup"}, {6000, "x11"}, {6010, "x11-ssh"}, {6110, "softcm"}, {6111, "spc"}, {6141, "meta-corp"},
    {6142, "aspentec-lm"}, {6143, "watershed-lm"}, {6144, "statsci1-lm"}, {6145, "statsci2-lm"},
    {6146, "lonewolf-lm"}, {6147, "montage-lm"}, {6148, "ricardo-lm"}, {6558, "xdsxdm"}, {6667, "ircd"},
    {6881, "bittorrent"}, {6969, "acmsoda"}, {7000, "afs3-fileserver"}, {7001, "afs3-callback"},
    {7002, "afs3-prserver"}, {7003, "afs3-vlserver"}, {7004, "afs3-kaserver"}, {7005, "afs3-volser"},
    {7006, "afs3-errors"}, {7007, "afs3-bos"}, {7008, "afs3-update"}, {7009, "afs3-rmtsys"},
    {7010, "afs3-resserver"}, {7010, "ups-onlinet"}, {7011, "afs3-remio"}, {7100, "font-service"},
    {7200, "fodms"}, {7201, "dlip"}, {8245, "no-ip"}, {9100, "jetdirect"}, {9535, "man"}, {9876, "sd"},
    {10082, "amandaidx"}, {10083, "amidxtape"}, {17007, "isode-dua"}, {18000, "biimenu"}, {22273, "wnn4"},
    {22273, "wnn6"}, {22289, "wnn4_Cn"}, {22289, "wnn6_Cn"}, {22305, "wnn4_Kr"}, {22305, "wnn6_Kr"},
    {22321, "wnn4_Tw"}, {22321, "wnn6_Tw"}, {26208, "wnn6_DS"}, {47557, "dbbrowse"},
    {0, nullptr},
};

// Serves as the end of the searchable range, so the closing row is left out of both the order
// check and the search. That row must therefore stay in place: without it this would point at the
// last real service, which the port search would then miss, and the name loop would have no null
// to stop at.
constexpr const ServiceRow* kLastService = std::end(kServices) - 1;  // the row of port 0

// Runs at compile time over neighbouring pairs of rows. Equal ports are allowed, since further
// names of a port need them. It does not check which of the equal rows comes first, so swapping
// {53, "dns"} and {53, "domain"} would still build but would change the name displayed for port
// 53.
constexpr bool SortedByPort() {
  // The bound is on row + 1 because the body reads row[1]. The last pair compared is the two rows
  // before the closing one; including the closing row would compare its port 0 with 47557 and make
  // the check fail.
  for (const ServiceRow* row = kServices; row + 1 < kLastService; ++row)
    if (row[1].port < row->port) return false;
  return true;
}
// A row inserted out of order stops the build here. Otherwise the binary search could step past
// existing ports and report them as having no name, with nothing else to show for it.
static_assert(SortedByPort(), "the port search halves the table");

// Every port word of every rule shown is named: halving, not a walk.
const ServiceRow* FindPortRow(unsigned short port) {
  // Finds the first row whose port is not less than the one asked for. Where a port has several
  // rows this is the first of them, which is what makes the first row the display name: 514 lands
  // on "cmd", not on "shell" or "syslog".
  const ServiceRow* row = std::lower_bound(kServices, kLastService, port,
                                           [](const ServiceRow& r, unsigned short p) { return r.port < p; });
  // The search gives a position even when the port is not in the table, so the port has to be
  // compared as well. Port 5 lands on the row {7, "echo"} and yields null, and a port above 47557
  // lands on the closing row and yields null too. Callers must be ready for null.
  return row != kLastService && row->port == port && port != 0 ? row : nullptr;
}

// Makes the key form used by the name map. Both the table names and the words being read must pass
// through here, because the table holds mixed case such as "NextStep" and "CAIlic" that would
// otherwise match only when typed in exactly that way. The argument must not be null, since a
// std::string is built from it.
std::string LowerCase(const char* text) {
  std::string lower(text);
  // The inner cast matters where char is signed: a byte above 127 would reach tolower as a
  // negative number, for which its behaviour is undefined. Input text can hold such bytes even
  // though the table names do not.
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Names are read for every port word of every rule: looked up by name, the
// first row of a name deciding as a search of the table in order would.
const std::unordered_map<std::string, unsigned short>& PortsByName() {
  // A static local is initialised once, on the first call, and other threads arriving meanwhile
  // wait until it is ready. Afterwards it is const and only read, so lookups need no lock.
  static const std::unordered_map<std::string, unsigned short> byName = [] {
    std::unordered_map<std::string, unsigned short> names;
    // emplace leaves an existing key alone, and that is what lets the first row of a name decide.
    // "kpasswd" stands under 464 and 761 and gives 464; "NeWS" at 144 and "news" at 2009 become
    // the same key once in lower case and give 144. Assigning with names[key] = port would turn
    // this round and let the last row win.
    for (const ServiceRow* row = kServices; row->name; ++row) names.emplace(LowerCase(row->name), row->port);
    return names;
  }();
  return byName;
}

}  // namespace

// "80(http)" without printf, which a list's editor page called for every
// port of every row; cut to the buffer as printf would cut it.
const char* GetPortServiceName(unsigned short port) {
  // Holds at most 49 characters and the closing zero. The longest number takes 5 and the brackets
  // 2, so a name of up to 42 characters is shown whole; a longer one would lose its end and the
  // closing bracket.
  static thread_local char text[50];  // each thread its own: exports make rows on several
  // Port 65535 is written as a bare number. The table has no row for it, so the test saves a
  // search without changing the result.
  const ServiceRow* row = port == 65535 ? nullptr : FindPortRow(port);
  // to_chars writes no closing zero, so its end pointer is kept as the place where the next piece
  // goes. The error code needs no look: an unsigned short has at most five digits and the buffer
  // has room for 50 characters.
  char* at = std::to_chars(text, text + sizeof text, port).ptr;
  // Appends a piece at the current end and moves that end forward, which is why the position is
  // captured by reference. It stops one byte short of the buffer's size so that the zero written
  // at the end always has room, however long the pieces are.
  const auto put = [&at](const char* piece) {
    while (*piece != '\0' && at < text + sizeof text - 1) *at++ = *piece++;
  };
  // A port without a row stays a plain number: 80 gives "80(http)", while 5 gives "5" and 0 gives
  // "0". The BitTorrent range known to GetPortServiceTextName is not applied here, so 6882 gives
  // "6882" with no name.
  if (row) {
    put("(");
    put(row->name);
    put(")");
  }
  *at = '\0';
  // The result lives in the thread's buffer and is overwritten by that thread's next call. A
  // caller that needs two ports at once, such as both ends of a range, must copy the first text
  // before asking for the second.
  return text;
}

// Gives the name alone, without the number. The result is never null: a port with no name gives an
// empty string. It points to a string literal in every case, so unlike the text from
// GetPortServiceName it is not overwritten by later calls.
const char* GetPortServiceTextName(unsigned short port) {
  // Ports 0 and 65535 have no name in the table either, and both lie outside the range tested at
  // the end, so this settles early what the rest would answer anyway.
  if (port == 0 || port == 65535) return "";
  const ServiceRow* row = FindPortRow(port);
  // The table is asked before the range below, so a row of its own takes precedence inside that
  // range: 6969 gives "acmsoda", while its neighbours 6968 and 6970 give "bittorrent".
  if (row) return row->name;
  // Covers 6881 to 6999 without a row for each port. Since the table holds "bittorrent" for 6881
  // alone, reading that name back gives 6881, whichever port of the range it was shown for.
  return port >= 6881 && port <= 6999 ? "bittorrent" : "";
}

// Reads a port written as a number or as a service name and returns whether it could. The output
// is cleared first, so after a failure *port is 0 and not the caller's earlier value. Port 0 can
// also be a successful result, so callers must go by the return value and not by *port.
bool GetPortServiceNumber(const char* text, unsigned short* port) {
  *port = 0;
  std::string number;
  // From here on, text is the pointer this call returns and no longer the one passed in. The
  // number test below looks at the string filled here, while the name lookup further down uses the
  // returned pointer.
  text = SplitNumberWord(text, 50, number);
  // A number past the last port names none: read as 65535 it would widen
  // or move the rule.
  if (cpsWholeStringIsNumber(number.c_str())) {
    // The limit lies one above the last port on purpose. A limit of 65535 would leave no value by
    // which the next test could tell a number that is too large from the valid port 65535.
    const unsigned long value = ClampedDecimal(number, 65536);
    // Leaves at once, without trying the text as a name. The test must also come before the cast
    // to unsigned short, which keeps only the low 16 bits: 65616 would turn into 80.
    if (value > 65535) return false;
    *port = static_cast<unsigned short>(value);
    // Numbers are accepted whether or not the table has a row for them, and they return before the
    // name map is touched, so reading plain numbers never causes it to be built.
    return true;
  }
  // Reached only when the word is not a number. Every row can be found here, including the further
  // names of a port, so "www" and "http" both give 80 although only "http" is ever displayed.
  const auto& byName = PortsByName();
  // The whole word has to match, apart from case: "HTTP" finds 80, but a shortened "htt" finds
  // nothing.
  auto found = byName.find(LowerCase(text));
  if (found == byName.end()) return false;
  *port = found->second;
  // The port found is that of the first row with this name, which need not be the port the name
  // was displayed for: port 3 is shown as "compressnet", yet reading that word gives 2.
  return true;
}

// Reads a port as GetPortServiceNumber does, with one name that means a different port in Cisco
// lists. The port is set on every path, here or in the call at the end, so the rules for failure
// and for port 0 are the same.
bool CiscoGetPortServiceNumber(const char* text, unsigned short* port) {
  // Has to come before the general lookup, because the table also knows "dnsix", under port 90,
  // and would answer with that. Case is ignored, as for the other names. The exception works for
  // reading only: port 195 is still displayed under its table name, "dn6-nlm-aud".
  if (strcasecmp(text, "dnsix") == 0) {
    *port = 195;
    return true;
  }
  // Everything else is read by the common rules, numbers included, so a Cisco list that writes 90
  // still gets port 90.
  return GetPortServiceNumber(text, port);
}

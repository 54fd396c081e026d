// The connect constructor's seams: the connect target taken apart, and the
// server lookup over the temporary connection, which tests replace.
#pragma once

#include <cstdint>

class dnw_hdl_t;
class dxp_rqtcphdl_t;

// port (DXP_TARGET_MAX + 1 bytes), host (same), database (65 bytes). The
// service is the target's port ("6597" without '@'); a target without
// exactly one ':' takes TPESQLNW, else "sqlnw".
void dxp_target_parts(const char *target, char *port, char *host, char *db);

// Runs the server lookup on a temporary connection made on `tmp` -> the
// connection's status. *conn: that connection, which owns tmp from then on,
// or null when none could be made (tmp stays the caller's).
using dxp_lookup_fn = int32_t (*)(dxp_rqtcphdl_t *tmp, const char *db, const char *user, const char *tls,
                                  dnw_hdl_t **conn);
int32_t dxp_server_lookup(dxp_rqtcphdl_t *tmp, const char *db, const char *user, const char *tls,
                          dnw_hdl_t **conn);
// Deletes a temporary connection with its transport.
void dxp_lookup_delete(dnw_hdl_t *conn);

// Kept for callers outside the tool; no road of qrun calls this.
// Null restores dxp_server_lookup.
void dxp_set_lookup(dxp_lookup_fn fn);

dxp_lookup_fn dxp_get_lookup();

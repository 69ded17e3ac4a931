// The older server interface: one product name (PRO) in place of the three
// product fields.
#include "update/ServerRequestBody.h"

const char *firmwareServerPath() { return "/vlerptest/?q=kvfirmware/jsonget_r2"; }

std::string serverRequestBody(const ServerRequestFields &fields)
{
    return "USERNAME:" + fields.user + ",PASSWORD:" + fields.password + ",REQ:" + fields.request
           + ",PRO:" + fields.firmwareName + ",PCBID:ffff";
}

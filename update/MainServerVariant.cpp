/*
 * Speaks the newer server form, which sends product line, release and firmware name as three
 * separate fields with PCBID fixed at ffff.
 */
#include "update/ServerRequestBody.h"

const char *firmwareServerPath() { return "/vlerptest/?q=kvfirmware/jsonget_r3"; }

std::string serverRequestBody(const ServerRequestFields &fields)
{
    return "USERNAME:" + fields.user + ",PASSWORD:" + fields.password + ",REQ:" + fields.request
           + ",PRODUCTLINE:" + fields.productLine + ",PRODUCTRELEASE:" + fields.productRelease
           + ",FIRMWARENAME:" + fields.firmwareName + ",PCBID:ffff";
}

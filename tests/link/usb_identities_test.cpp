// The controller's USB identities live in three places: the table the
// programs accept, the udev rule that opens the device to the seat's user,
// and the AppStream data a software centre matches against what is plugged
// in. One missing from the rule is a controller only root can use; one
// missing from the metadata is a package nobody is offered.
#include "transport/ControllerKind.h"
#include "transport/UsbIdentities.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

namespace {

using Pair = std::pair<unsigned, unsigned>;

std::string readPackagingFile(const std::string &name)
{
    std::ifstream in(std::string(CTRL_SOURCE_DIR) + "/packaging/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The four hex digits after `key` at or after `from`; -1 when not there.
long hexAfter(const std::string &text, const std::string &key, std::size_t &from)
{
    const std::size_t at = text.find(key, from);
    if (at == std::string::npos)
        return -1;
    from = at + key.size();
    const std::string digits = text.substr(from, 4);
    if (digits.size() != 4 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return -1;
    return std::stol(digits, nullptr, 16);
}

// Every (vendor, product) pair the text names as `vendorKey`XXXX ...
// `productKey`YYYY.
std::set<Pair> pairsIn(const std::string &text, const std::string &vendorKey, const std::string &productKey)
{
    std::set<Pair> pairs;
    std::size_t from = 0;
    for (;;) {
        const long vendor = hexAfter(text, vendorKey, from);
        if (vendor < 0)
            return pairs;
        const long product = hexAfter(text, productKey, from);
        EXPECT_GE(product, 0) << "a vendor ID without its product ID in: " << text;
        if (product < 0)
            return pairs;
        pairs.insert({unsigned(vendor), unsigned(product)});
    }
}

std::set<Pair> tablePairs()
{
    std::set<Pair> pairs;
    for (const UsbIdentity &identity : kUsbIdentities)
        pairs.insert({identity.vendorId, identity.productId});
    return pairs;
}

// Rule lines that are not comments, each naming both IDs.
std::set<Pair> udevPairs()
{
    std::istringstream lines(readPackagingFile("70-ctrltool.rules"));
    std::set<Pair> pairs;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::set<Pair> found = pairsIn(line, "ATTRS{idVendor}==\"", "ATTRS{idProduct}==\"");
        EXPECT_EQ(found.size(), 1u) << "a rule line that names no identity: " << line;
        pairs.insert(found.begin(), found.end());
    }
    return pairs;
}

std::set<Pair> metainfoPairs()
{
    return pairsIn(readPackagingFile("io.github.ctrltool.ctrltool.metainfo.xml.in"), "<modalias>usb:v", "p");
}

TEST(UsbIdentities, UdevRuleAndAppStreamListWhatTheProgramsAccept)
{
    const std::set<Pair> table = tablePairs();
    ASSERT_EQ(table.size(), kUsbIdentities.size()) << "an identity is listed twice";
    EXPECT_EQ(udevPairs(), table);
    EXPECT_EQ(metainfoPairs(), table);
}

// The program's answer for every product ID under our vendors and every
// vendor ID for our product IDs: nothing outside the table gets through, and
// everything in it does.
TEST(UsbIdentities, TheMainProgramAcceptsExactlyTheTable)
{
    const std::set<Pair> table = tablePairs();
    std::set<unsigned> vendors, products;
    for (const Pair &p : table) {
        vendors.insert(p.first);
        products.insert(p.second);
    }
    std::set<Pair> accepted;
    for (unsigned other = 0; other <= 0xFFFF; ++other) {
        for (unsigned vendor : vendors) {
            if (kindForIdentity(vendor, other) != KindNone)
                accepted.insert({vendor, other});
        }
        for (unsigned product : products) {
            if (kindForIdentity(other, product) != KindNone)
                accepted.insert({other, product});
        }
    }
    EXPECT_EQ(accepted, table);
}

} // namespace

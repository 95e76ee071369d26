/*
 * Signs requests with the AWS Signature Version 4 scheme, either as headers or as a presigned
 * query string. Stamp turns an instant into the day stamp and second stamp the scheme uses.
 * signedHeaders and presignedQuery each build a canonical request and hand it, with the scope, to
 * sign. sign derives the signing key from the secret, day, region and service.
 */
#include "kestovar/sigv4_signer.hpp"
#include "ascii.hpp"

#include <cstdio>
#include <sstream>

#include "kestovar/crypto.hpp"

namespace kestovar {
namespace {

using namespace std::chrono;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Trims both ends and reduces every inner run of whitespace to one space.
std::string collapseWhitespace(std::string_view value) {
    std::string out;
    std::size_t i = 0;
    while (i < value.size()) {
        while (i < value.size() && isSpace(value[i]))
            ++i;
        std::size_t start = i;
        while (i < value.size() && !isSpace(value[i]))
            ++i;
        if (i > start) {
            if (!out.empty()) out.push_back(' ');
            // Every run after the first is preceded by one space, so "  a \t b  " becomes "a b".
            out.append(value.substr(start, i - start));
        }
    }
    return out;
}

std::string pad(long long value, int width) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*lld", width, value);
    return buffer;
}

}  // namespace

Stamp::Stamp(Date instant) {
    auto dayPoint = floor<days>(instant);
    year_month_day ymd{dayPoint};
    // Flooring to whole seconds drops any fraction; date comes out as YYYYMMDD and amzDate as
    // YYYYMMDDTHHMMSSZ.
    hh_mm_ss time{floor<seconds>(instant) - dayPoint};
    date = pad(static_cast<int>(ymd.year()), 4) + pad(static_cast<unsigned>(ymd.month()), 2) +
           pad(static_cast<unsigned>(ymd.day()), 2);
    amzDate = date + "T" + pad(time.hours().count(), 2) + pad(time.minutes().count(), 2) +
              pad(time.seconds().count(), 2) + "Z";
}

const std::string& SigV4Signer::emptyPayloadHash() {
    // Computed once on first call and shared by every signer.
    static const std::string hash = sha256Hex("");
    return hash;
}

std::string SigV4Signer::sha256Hex(std::string_view data) {
    return crypto::hex(crypto::sha256(data));
}

HeaderMap SigV4Signer::signedHeaders(std::string_view method, std::string_view host,
                                     std::string_view encodedPath, const QueryItems& query,
                                     const HeaderMap& headers, std::string_view payloadHash,
                                     Date date) const {
    Stamp stamp(date);
    HeaderMap result = headers;
    result["x-amz-date"] = stamp.amzDate;
    result["x-amz-content-sha256"] = std::string(payloadHash);

    std::map<std::string, std::string> canonical;
    // Names are lowercased and the std::map sorts them, which gives the signed order; names that
    // differ only in case leave a single entry.
    for (const auto& [name, value] : result)
        canonical[asciiLowercase(name)] = collapseWhitespace(value);
    // host is set last, so it replaces any host header passed in.
    canonical["host"] = std::string(host);

    std::string signedList, canonicalHeaders;
    for (const auto& [name, value] : canonical) {
        if (!signedList.empty()) signedList.push_back(';');
        signedList += name;
        // Every canonical header line ends in a newline, and the stream below adds one more, which
        // leaves the blank line between the headers and the signed list.
        canonicalHeaders += name + ":" + value + "\n";
    }
    std::ostringstream request;
    request << method << '\n'
            << encodedPath << '\n'
            << S3Encoding::canonicalQuery(query) << '\n'
            << canonicalHeaders << '\n'
            << signedList << '\n'
            << payloadHash;
    std::string scope = stamp.date + "/" + region + "/" + service + "/aws4_request";
    std::string signature = sign(request.str(), stamp, scope);
    // Added after signing, so the Authorization header is not part of what it signs.
    result["Authorization"] = "AWS4-HMAC-SHA256 Credential=" + accessKeyID + "/" + scope +
                              ", SignedHeaders=" + signedList + ", Signature=" + signature;
    return result;
}

std::string SigV4Signer::presignedQuery(std::string_view method, std::string_view host,
                                        std::string_view encodedPath, const QueryItems& query,
                                        long long expires, Date date) const {
    Stamp stamp(date);
    std::string scope = stamp.date + "/" + region + "/" + service + "/aws4_request";
    QueryItems items = {
        {"X-Amz-Algorithm", "AWS4-HMAC-SHA256"}, {"X-Amz-Credential", accessKeyID + "/" + scope},
        {"X-Amz-Date", stamp.amzDate},           {"X-Amz-Expires", std::to_string(expires)},
        {"X-Amz-SignedHeaders", "host"},
    };
    // The caller's items join the X-Amz items before sorting, so all of them are signed in one
    // canonical order.
    items.insert(items.end(), query.begin(), query.end());
    std::string canonicalQuery = S3Encoding::canonicalQuery(items);
    // Only host is signed, and the payload is given as unsignedPayload, so the URL does not depend
    // on the body.
    std::string request = std::string(method) + "\n" + std::string(encodedPath) + "\n" +
                          canonicalQuery + "\nhost:" + std::string(host) + "\n\nhost\n" +
                          std::string(unsignedPayload);
    // The signature is appended after the canonical query because it cannot be part of what it
    // signs.
    return canonicalQuery + "&X-Amz-Signature=" + sign(request, stamp, scope);
}

std::string SigV4Signer::sign(std::string_view canonicalRequest, const Stamp& stamp,
                              std::string_view scope) const {
    std::string stringToSign = "AWS4-HMAC-SHA256\n" + stamp.amzDate + "\n" + std::string(scope) +
                               "\n" + sha256Hex(canonicalRequest);
    // Each HMAC uses the previous result as its key, narrowing the secret to the day, then the
    // region, then the service; only the final signature is hex-encoded.
    std::string key = crypto::hmacSha256("AWS4" + secretAccessKey, stamp.date);
    key = crypto::hmacSha256(key, region);
    key = crypto::hmacSha256(key, service);
    key = crypto::hmacSha256(key, "aws4_request");
    return crypto::hex(crypto::hmacSha256(key, stringToSign));
}

}  // namespace kestovar

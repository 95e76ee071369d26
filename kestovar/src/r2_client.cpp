/*
 * Talks to the R2 S3-compatible API: builds signed HTTPS requests for the account's host, sends
 * them through a shared HttpSession, turns error statuses and XML error bodies into R2Error, and
 * parses listing answers. Each call builds its request with request, which checks the account ID
 * and signs with the clock, then sends it with sendForBody, which gathers the body and passes it
 * to check. Bucket and object listings page by continuation token; TokenTrail and the IsTruncated
 * checks stop a listing that would circle forever or end early.
 */
#include "kestovar/r2_client.hpp"

#include <algorithm>
#include <unordered_set>

#include "kestovar/natural_order.hpp"
#include "kestovar/s3_date.hpp"
#include "kestovar/xml_element.hpp"

namespace kestovar {
namespace {

// One DNS label: letters, digits and inner hyphens, at most 63 characters.
bool isHostLabel(std::string_view text) {
    // One to 63 characters, with hyphens only inside.
    if (text.empty() || text.size() > 63 || text.front() == '-' || text.back() == '-') {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-';
    });
}

const char* const kRepeatedToken =
    "The service repeated a continuation token, so the listing would never end";
const char* const kMissingToken =
    "The service said the listing goes on but sent no continuation token";

// The continuation tokens one paging loop has followed: a token handed out twice would send
// the loop round in a circle.
class TokenTrail {
public:
    void follow(const std::string& token) {
        // insert returns false for a token already in the set, meaning the loop has been there
        // before.
        if (!seen_.insert(token).second) throw R2Error::invalidResponse(kRepeatedToken);
    }

private:
    std::unordered_set<std::string> seen_;
};

// A name of a listing answer; answers to encoding-type=url say so and carry every name
// URL-encoded, which keeps control characters out of the XML.
std::string listedName(const XMLElement& element, bool urlEncoded) {
    // An encoded name that does not decode rejects the whole listing rather than passing on a
    // wrong name.
    if (!urlEncoded) return element.text;
    std::optional<std::string> name = S3Encoding::urlDecode(element.text);
    if (!name) throw R2Error::invalidResponse("The listing holds a name that is not URL-encoded");
    return std::move(*name);
}

}  // namespace

Date R2Client::systemNow() {
    // Truncated to whole milliseconds.
    return std::chrono::time_point_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now());
}

// signer reads the credentials member, so this relies on credentials being declared before signer,
// as members are initialised in declaration order.
R2Client::R2Client(R2Credentials credentials_, std::shared_ptr<HttpSession> session_,
                   TransferOptions options_, Clock now_)
    : credentials(std::move(credentials_)),
      options(options_),
      httpSession(std::move(session_)),
      signer{credentials.accessKeyID, credentials.secretAccessKey, "auto", "s3"},
      now(std::move(now_)) {}

void R2Client::requireValidAccountID() const {
    // The account ID becomes the first label of the host, so a dot, slash or other character here
    // would change where the request goes.
    if (!isHostLabel(credentials.accountID)) throw InvalidAccountIDError(credentials.accountID);
}

std::shared_ptr<HttpSession> R2Client::session(bool useSystemProxy) {
    return sharedSession(useSystemProxy ? ProxyMode::systemProxy : ProxyMode::direct);
}

HttpRequest R2Client::request(std::string_view method, const std::optional<std::string>& bucket,
                              const std::optional<std::string>& key, const QueryItems& query,
                              const HeaderMap& headers, std::string_view payloadHash) const {
    // Checked on every request, before the account ID is put into the URL.
    requireValidAccountID();
    const std::string host = credentials.host();
    const std::string path = S3Encoding::path(bucket, key);
    const std::string canonicalQuery = S3Encoding::canonicalQuery(query);

    HttpRequest request;
    request.method = std::string(method);
    request.url = "https://" + host + path;
    if (!canonicalQuery.empty()) request.url += "?" + canonicalQuery;
    // The signature carries the time now() gives while the request is built, not when it is sent.
    for (auto& [name, value] :
         signer.signedHeaders(method, host, path, query, headers, payloadHash, now())) {
        request.headers.emplace_back(name, value);
    }
    return request;
}

const HttpResponse& R2Client::check(const HttpResponse& response,
                                    const std::optional<std::string>& data) {
    // Status 0 is treated as no HTTP answer at all.
    if (response.status == 0) throw R2Error::invalidResponse("Not an HTTP response");
    if (response.status >= 200 && response.status <= 299) return response;
    // An <Error> document supplies the service's code and message; a missing Code becomes "Error".
    if (data && !data->empty()) {
        try {
            XMLElement root = XMLElement::parse(*data);
            if (root.name == "Error") {
                throw R2Error::service(response.status, root.childText("Code").value_or("Error"),
                                       root.childText("Message").value_or(""));
            }
        } catch (const R2Error& error) {
            // Only the service error raised just above leaves; any other R2Error from parsing is
            // dropped so the status decides.
            if (error.kind() == R2Error::Kind::service) throw;
            // An unreadable body is judged by its status alone.
        }
    }
    // Without a usable error document, 404 and 403 still get their usual codes and any other
    // status, e.g. 500 with an empty body, becomes R2Error::http(500).
    if (response.status == 404) throw R2Error::service(404, "NotFound", "");
    if (response.status == 403) throw R2Error::service(403, "AccessDenied", "");
    throw R2Error::http(response.status);
}

std::string R2Client::sendForBody(const HttpRequest& request, std::stop_token stop,
                                  const RequestBody& body) const {
    std::string answer;
    // The whole body is gathered into answer so check can read an error document; on success it is
    // returned as is.
    HttpResponse response = httpSession->send(request, body, ResponseSink{&answer, -1}, stop);
    check(response, answer);
    return answer;
}

std::vector<R2Bucket> R2Client::listBuckets(std::stop_token stop) const {
    std::vector<R2Bucket> buckets;
    std::optional<std::string> token;
    TokenTrail trail;
    do {
        QueryItems query;
        if (token) query.emplace_back("continuation-token", *token);
        XMLElement root = XMLElement::parse(sendForBody(
            request("GET", std::nullopt, std::nullopt, query, {}, SigV4Signer::emptyPayloadHash()),
            stop));
        if (const XMLElement* list = root.child("Buckets")) {
            for (const XMLElement* bucket : list->all("Bucket")) {
                const XMLElement* name = bucket->child("Name");
                if (!name) continue;
                buckets.push_back(
                    R2Bucket{name->text, S3Date::parse(bucket->childText("CreationDate"))});
            }
        }
        token = root.childText("ContinuationToken");
        // An empty token counts as none.
        if (token && token->empty()) token.reset();
        if (token) {
            trail.follow(*token);
        } else if (root.childText("IsTruncated") == "true") {
            throw R2Error::invalidResponse(kMissingToken);
        }
    } while (token);
    // Stable, so names that compare equal keep the order the service gave.
    std::stable_sort(buckets.begin(), buckets.end(), [](const R2Bucket& a, const R2Bucket& b) {
        return naturalLess(a.name, b.name);
    });
    return buckets;
}

R2ListPage R2Client::listObjects(const std::string& bucket, const std::string& prefix,
                                 const std::optional<std::string>& delimiter,
                                 const std::optional<std::string>& continuationToken, int maxKeys,
                                 std::stop_token stop) const {
    // The same listing without start-after.
    return listObjects(bucket, prefix, delimiter, continuationToken, std::nullopt, maxKeys, stop);
}

R2ListPage R2Client::listObjects(const std::string& bucket, const std::string& prefix,
                                 const std::optional<std::string>& delimiter,
                                 const std::optional<std::string>& continuationToken,
                                 const std::optional<std::string>& startAfter, int maxKeys,
                                 std::stop_token stop) const {
    // Keys may hold bytes that XML cannot carry (control characters, a bare carriage return):
    // asked for, the service sends every name URL-encoded.
    QueryItems query = {
        {"list-type", "2"}, {"max-keys", std::to_string(maxKeys)}, {"encoding-type", "url"}};
    if (!prefix.empty()) query.emplace_back("prefix", prefix);
    if (delimiter) query.emplace_back("delimiter", *delimiter);
    // When both are given only the continuation token is sent.
    if (continuationToken) query.emplace_back("continuation-token", *continuationToken);
    else if (startAfter) query.emplace_back("start-after", *startAfter);
    XMLElement root = XMLElement::parse(sendForBody(
        request("GET", bucket, std::nullopt, query, {}, SigV4Signer::emptyPayloadHash()), stop));

    // Names are decoded only when the answer says it used URL encoding.
    const bool urlEncoded = root.childText("EncodingType") == "url";
    R2ListPage page;
    for (const XMLElement* common : root.all("CommonPrefixes")) {
        if (const XMLElement* p = common->child("Prefix"))
            page.folders.push_back(listedName(*p, urlEncoded));
    }
    for (const XMLElement* contents : root.all("Contents")) {
        const XMLElement* key = contents->child("Key");
        if (!key) continue;
        R2Object object;
        object.key = listedName(*key, urlEncoded);
        // A missing or unreadable Size gives 0.
        object.size = parseInt64(contents->childText("Size").value_or(""));
        object.lastModified = S3Date::parse(contents->childText("LastModified"));
        object.etag = contents->childText("ETag");
        page.objects.push_back(std::move(object));
    }
    // A truncated page must say where the listing goes on, and somewhere else than here.
    if (root.childText("IsTruncated") == "true") {
        std::optional<std::string> next = root.childText("NextContinuationToken");
        if (!next || next->empty()) throw R2Error::invalidResponse(kMissingToken);
        // Only an immediate repeat is visible here; listPages remembers every token it followed to
        // catch longer cycles.
        if (next == continuationToken) throw R2Error::invalidResponse(kRepeatedToken);
        page.nextContinuationToken = std::move(next);
    }
    return page;
}

void R2Client::listPages(const std::string& bucket, const std::string& prefix,
                         const std::optional<std::string>& delimiter, int maxKeys,
                         const std::function<void(R2ListPage&)>& onPage,
                         std::stop_token stop) const {
    std::optional<std::string> token;
    TokenTrail trail;
    do {
        R2ListPage page = listObjects(bucket, prefix, delimiter, token, maxKeys, stop);
        // The token is taken out before onPage sees the page, and checked before the page is
        // handed on, so a repeated token throws without delivering that page.
        token = std::move(page.nextContinuationToken);
        page.nextContinuationToken.reset();
        if (token) trail.follow(*token);
        onPage(page);
    } while (token);
}

std::vector<std::string> R2Client::allKeys(const std::string& bucket, const std::string& prefix,
                                           std::stop_token stop) const {
    std::vector<std::string> keys;
    listPages(
        bucket, prefix, std::nullopt, 1000,
        [&keys](R2ListPage& page) {
            for (auto& object : page.objects)
                keys.push_back(std::move(object.key));
        },
        stop);
    return keys;
}

}  // namespace kestovar

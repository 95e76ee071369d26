/*
 * Builds, against a live service, the state a multipart upload leaves when a run stops part-way.
 * It reads the whole file into memory and fills an UnfinishedUpload entry from the file's size,
 * its modification time and the client's part size. It then opens the upload with a POST carrying
 * the content type and PUTs the first partsSent parts as slices of those bytes. Last, it polls
 * listParts until every sent part is listed at its full length. Each request goes through one
 * lambda that hands the response and body to R2Client::check.
 */
#include "unfinished_upload.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "kestovar/xml_element.hpp"
#include "shared/content_type.hpp"

namespace vandrel::testing {

using kestovar::RequestBody;
using kestovar::SigV4Signer;

kestovar::UnfinishedUpload leaveUpload(const kestovar::R2Client& client, const std::string& owner,
                                       const std::string& bucket, const std::string& key,
                                       const std::string& file, int partsSent,
                                       std::int64_t started) {
    std::ifstream input(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(input)),
                            std::istreambuf_iterator<char>());
    struct stat info {};
    // The istreambuf_iterator reads the buffer directly, so the stream's state records only a
    // failed open; stat supplies the modification time.
    if (!input || ::stat(file.c_str(), &info) != 0) throw std::runtime_error("cannot read " + file);

    kestovar::UnfinishedUpload upload;
    upload.account = owner;
    upload.bucket = bucket;
    upload.key = key;
    upload.file = file;
    upload.fileSize = static_cast<std::int64_t>(bytes.size());
    upload.fileModified =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    upload.partSize =
        kestovar::R2Client::multipartPartSize(upload.fileSize, client.options.partSize);
    upload.contentType = contentTypeFor(file);
    upload.started = started;

    // Collects each response body into a string so the caller can parse it.
    const auto send = [&](const kestovar::HttpRequest& request, const RequestBody& body) {
        std::string answer;
        const kestovar::HttpResponse response =
            client.httpSession->send(request, body, kestovar::ResponseSink{&answer, -1});
        kestovar::R2Client::check(response, answer);
        return answer;
    };
    kestovar::HeaderMap headers;
    if (upload.contentType) headers["Content-Type"] = *upload.contentType;
    const kestovar::XMLElement created =
        kestovar::XMLElement::parse(send(client.request("POST", bucket, key, {{"uploads", ""}},
                                                        headers, SigV4Signer::emptyPayloadHash()),
                                         RequestBody::none()));
    // An answer without an UploadId leaves the string empty, which is refused just below.
    upload.uploadID = created.childText("UploadId").value_or("");
    if (upload.uploadID.empty()) throw std::runtime_error("no upload id");
    for (int number = 1; number <= partsSent; ++number) {
        // Part n covers bytes [(n-1)*partSize, n*partSize): with a part size of 5 and a 12-byte
        // file, part 3 starts at 10 and substr clamps it to 2 bytes.
        const std::string_view part =
            std::string_view(bytes).substr(static_cast<std::size_t>((number - 1) * upload.partSize),
                                           static_cast<std::size_t>(upload.partSize));
        send(client.request("PUT", bucket, key,
                            {{"partNumber", std::to_string(number)}, {"uploadId", upload.uploadID}},
                            {}, SigV4Signer::sha256Hex(part)),
             RequestBody::memory(part));
    }
    // The peer may answer a part before all its bytes are stored: wait until it lists each
    // in full, as a service that had answered long ago would.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto parts = client.listParts(bucket, key, upload.uploadID);
        // Complete only when exactly partsSent parts are listed and each has its expected length.
        // With a part size of 5 and a file of 12 bytes, part 3 must be min(5, 12 - 10) = 2 bytes.
        bool complete = static_cast<int>(parts.size()) == partsSent;
        for (const auto& [number, part] : parts) {
            complete = complete &&
                       part.second == std::min(upload.partSize,
                                               upload.fileSize - (number - 1) * upload.partSize);
        }
        if (complete) break;
        // After 100 tries, about 5 s of sleeping, the entry is returned whether or not the listing
        // caught up.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return upload;
}

}  // namespace vandrel::testing

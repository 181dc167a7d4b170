#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/ImageHashing/ImageHashing.h"
#include "Platform/Dispatch/DispatchQueue.h"

namespace Core {

struct ImageSignature {
    std::int64_t imageId = 0;
    std::int64_t hash = 0;
    std::string uuid;
    std::optional<std::int64_t> sourceId;

    std::string description() const;
    double distance(const ImageSignature& to) const;
    // As a point of the tree: the hash is every coordinate; the squared distance is the Hamming distance.
    static std::atomic<int> dimensions;
    double coordinate(int) const { return double(hash); }
    double squaredDistance(const ImageSignature& other) const { return distance(other); }

    friend bool operator==(const ImageSignature&, const ImageSignature&) = default;
    friend bool operator<(const ImageSignature& a, const ImageSignature& b) { return a.uuid < b.uuid; }
    friend bool operator<=(const ImageSignature& a, const ImageSignature& b) { return a.uuid <= b.uuid; }
    friend bool operator>(const ImageSignature& a, const ImageSignature& b) { return a.uuid > b.uuid; }
    friend bool operator>=(const ImageSignature& a, const ImageSignature& b) { return a.uuid >= b.uuid; }
};

// A k-d tree over signatures: the hash as every coordinate chooses and prunes
// branches, the Hamming distance ranks the points. Built once from a list,
// then grown point by point. Not thread-safe for writes: the index inserts
// only while no search runs (a barrier of its queue); searches may run together.
class SignatureTree {
public:
    explicit SignatureTree(std::vector<ImageSignature> points);
    ~SignatureTree();
    SignatureTree(const SignatureTree&) = delete;
    SignatureTree& operator=(const SignatureTree&) = delete;

    void insert(const ImageSignature& point);
    // Up to k points for which `where` holds, nearest first (ties in the tree's order).
    std::vector<ImageSignature> nearestK(std::size_t k, const ImageSignature& to,
                                         const std::function<bool(const ImageSignature&)>& where) const;
    // The same with the filter "Hamming distance to `to` below radius".
    std::vector<ImageSignature> nearestK(std::size_t k, const ImageSignature& to, double radius) const;
    // The points whose squared distance to `of` is at most radius².
    std::vector<ImageSignature> within(double radius, const ImageSignature& of) const;
    std::size_t count() const;

    struct Index;

private:
    std::unique_ptr<Index> index_;
};

class ImageSimilarityHelper {
public:
    virtual ~ImageSimilarityHelper() = default;
    virtual HashKind type() const = 0;
    virtual void add(const ImageSignature& signature, bool insertIntoTree) = 0;
    virtual void add(const std::vector<ImageSignature>& contentsOf) = 0;
    virtual std::optional<ImageSignature> signature(const QuilloHashes& from,
                                                    std::optional<std::int64_t> imageId,
                                                    std::optional<std::int64_t> sourceId) const = 0;
    virtual void add(std::int64_t imageId, std::int64_t hash, const std::string& uuid,
                     std::optional<std::int64_t> sourceId) = 0;
    virtual void add(const CGImage& image, std::int64_t imageId, const std::string& uuid,
                     std::optional<std::int64_t> sourceId) = 0;
    virtual void removeAll() = 0;
    virtual void rebuild() = 0;
    virtual std::size_t remove(std::int64_t sourceId) = 0;
    virtual std::size_t removeAll(const std::function<bool(const ImageSignature&)>& where) = 0;
    virtual std::size_t count() const = 0;
    virtual std::optional<std::vector<ImageSignature>> similar(const std::optional<ImageSignature>& to,
                                                               std::size_t number, int maxDistance) = 0;

    // Built on the requirements.
    std::optional<ImageSignature> signature(const QuilloHashes& from, std::int64_t imageId,
                                            const std::string& uuid,
                                            std::optional<std::int64_t> sourceId) const;
    std::optional<ImageSignature> signature(const CGImage& ofImage, std::int64_t imageId,
                                            std::optional<std::int64_t> sourceId) const;
    std::optional<ImageSignature> signatureOfImageAtPath(const std::filesystem::path& path,
                                                         std::int64_t imageId,
                                                         std::optional<std::int64_t> sourceId) const;
    void add(const std::vector<std::filesystem::path>& imagesAtPaths, std::optional<std::int64_t> sourceId);
    void add(const std::vector<CGImageRef>& images, std::optional<std::int64_t> sourceId);
};

class ImageSimilarityHelperWithKDTree : public ImageSimilarityHelper {
public:
    explicit ImageSimilarityHelperWithKDTree(HashKind type);
    static std::shared_ptr<ImageSimilarityHelperWithKDTree> make(HashKind type);
    static std::shared_ptr<ImageSimilarityHelperWithKDTree> makeAverageHashIndex() { return make(1); }
    static std::shared_ptr<ImageSimilarityHelperWithKDTree> makeDifferenceHashIndex() { return make(2); }
    static std::shared_ptr<ImageSimilarityHelperWithKDTree> makeDCTHashIndex() { return make(4); }

    HashKind type() const override { return type_; }
    using ImageSimilarityHelper::add;
    using ImageSimilarityHelper::signature;
    void add(const ImageSignature& signature, bool insertIntoTree) override;
    void add(const std::vector<ImageSignature>& contentsOf) override;
    std::optional<ImageSignature> signature(const QuilloHashes& from, std::optional<std::int64_t> imageId,
                                            std::optional<std::int64_t> sourceId) const override;
    void add(std::int64_t imageId, std::int64_t hash, const std::string& uuid,
             std::optional<std::int64_t> sourceId) override;
    void add(const CGImage& image, std::int64_t imageId, const std::string& uuid,
             std::optional<std::int64_t> sourceId) override;
    void removeAll() override;
    void rebuild() override;
    std::size_t remove(std::int64_t sourceId) override;
    std::size_t removeAll(const std::function<bool(const ImageSignature&)>& where) override;
    std::size_t count() const override;
    std::optional<std::vector<ImageSignature>> similar(const std::optional<ImageSignature>& to,
                                                       std::size_t number, int maxDistance) override;

    std::optional<std::vector<ImageSignature>>
    nearestK(std::size_t number, const std::optional<ImageSignature>& to,
             const std::function<bool(const ImageSignature&)>& where);
    std::optional<std::vector<ImageSignature>>
    nearestK(std::size_t number, const std::optional<ImageSignature>& to, double radius);
    std::optional<std::vector<ImageSignature>> allPoints(double within,
                                                         const std::optional<ImageSignature>& of);
    std::optional<std::vector<ImageSignature>> exactMatches(const ImageSignature& of);
    std::optional<ImageSignature> signature(const std::string& forUuid) const;
    std::int64_t insertionCount() const;
    std::string description() const;

private:
    void unsafeRebuild();
    void lazyBuild(const char* function);
    std::shared_ptr<const SignatureTree> currentTree() const;

    std::map<std::string, ImageSignature> imageHashs_;
    std::shared_ptr<SignatureTree> tree_;
    std::int64_t insertionCount_ = 0;
    HashKind type_;
    Platform::DispatchQueue queue_;
};

} // namespace Core

#include "Core/ImageHashing/ImageSimilarityHelper.h"

#include <algorithm>
#include <fstream>

#include "Core/TavikCore/TavikCoreModule.h"
#include "Platform/Foundation/UUID.h"

namespace Core {

std::atomic<int> ImageSignature::dimensions{1};

std::string ImageSignature::description() const {
    std::string text =
        "Signature id:" + std::to_string(imageId) + " hash:" + std::to_string(hash) + " data:" + uuid;
    if (sourceId)
        text += " source:" + std::to_string(*sourceId);
    return text;
}

double ImageSignature::distance(const ImageSignature& to) const {
    return double(ImageHashing::shared().distance(hash, to.hash));
}

SignatureTree::SignatureTree(std::vector<ImageSignature> points)
    : points_(std::make_shared<const std::vector<ImageSignature>>(std::move(points))) {}

SignatureTree SignatureTree::inserting(const ImageSignature& point) const {
    auto points = *points_;
    points.push_back(point);
    return SignatureTree(std::move(points));
}

std::vector<ImageSignature>
SignatureTree::nearestK(std::size_t k, const ImageSignature& to,
                        const std::function<bool(const ImageSignature&)>& where) const {
    std::vector<std::pair<double, std::size_t>> candidates;
    for (std::size_t i = 0; i < points_->size(); ++i) {
        const auto& p = (*points_)[i];
        if (!where || where(p))
            candidates.emplace_back(p.squaredDistance(to), i);
    }
    std::size_t n = std::min(k, candidates.size());
    std::partial_sort(candidates.begin(), candidates.begin() + long(n), candidates.end());
    std::vector<ImageSignature> out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back((*points_)[candidates[i].second]);
    return out;
}

std::vector<ImageSignature> SignatureTree::within(double radius, const ImageSignature& of) const {
    std::vector<ImageSignature> out;
    for (const auto& p : *points_)
        if (p.squaredDistance(of) <= radius * radius)
            out.push_back(p);
    return out;
}

// MARK: protocol extensions

std::optional<ImageSignature> ImageSimilarityHelper::signature(const QuilloHashes& from, std::int64_t imageId,
                                                               const std::string& uuid,
                                                               std::optional<std::int64_t> sourceId) const {
    auto made = signature(from, std::optional<std::int64_t>(imageId), sourceId);
    if (!made)
        return std::nullopt;
    made->uuid = uuid;
    return made;
}

std::optional<ImageSignature> ImageSimilarityHelper::signature(const CGImage& image, std::int64_t imageId,
                                                               std::optional<std::int64_t> sourceId) const {
    auto hash = ImageHashing::shared().hash(image, type());
    if (!hash)
        return std::nullopt;
    return ImageSignature{imageId, *hash, Platform::UUID().uuidString(), sourceId};
}

std::optional<ImageSignature>
ImageSimilarityHelper::signatureOfImageAtPath(const std::filesystem::path& path, std::int64_t imageId,
                                              std::optional<std::int64_t> sourceId) const {
    auto hash = ImageHashing::shared().hash(path, type());
    if (!hash)
        return std::nullopt;
    return ImageSignature{imageId, *hash, path.filename().string(), sourceId};
}

void ImageSimilarityHelper::add(const std::vector<std::filesystem::path>& paths,
                                std::optional<std::int64_t> sourceId) {
    std::int64_t n = 0;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            continue;
        Platform::Data bytes((std::istreambuf_iterator<char>(in)), {});
        auto hash = ImageHashing::shared().hash(bytes, type());
        std::int64_t id = n++;
        if (!hash)
            continue;
        add(ImageSignature{id, *hash, path.filename().string(), sourceId}, true);
    }
}

void ImageSimilarityHelper::add(const std::vector<CGImageRef>& images, std::optional<std::int64_t> sourceId) {
    std::int64_t n = 0;
    for (const auto& image : images) {
        if (!image)
            continue;
        auto hash = ImageHashing::shared().hash(*image, type());
        if (!hash)
            continue;
        add(ImageSignature{n++, *hash, Platform::UUID().uuidString(), sourceId}, true);
    }
}

// MARK: k-d tree index

ImageSimilarityHelperWithKDTree::ImageSimilarityHelperWithKDTree(HashKind type)
    : type_(type), queue_("io.tavik.Core.ImageSimilarityHelperWithKDTree",
                          Platform::DispatchQueue::Attributes::concurrent) {}

std::shared_ptr<ImageSimilarityHelperWithKDTree> ImageSimilarityHelperWithKDTree::make(HashKind type) {
    return std::make_shared<ImageSimilarityHelperWithKDTree>(type);
}

void ImageSimilarityHelperWithKDTree::unsafeRebuild() {
    coreLogger()->logMessage(Platform::LogLevel::debug, "Resetting the KDTree");
    tree_.reset();
    insertionCount_ = 0;
}

void ImageSimilarityHelperWithKDTree::lazyBuild(const char* /*function*/) {
    bool absent = queue_.sync([this] { return !tree_.has_value(); });
    if (!absent)
        return;
    queue_.sync(Platform::DispatchWorkItemFlags::barrier, [this] {
        if (tree_)
            return;
        coreLogger()->logMessage(Platform::LogLevel::debug, "Rebuilding the KDTree from " +
                                                                std::to_string(imageHashs_.size()) +
                                                                " data points");
        std::vector<ImageSignature> points;
        points.reserve(imageHashs_.size());
        for (const auto& [key, s] : imageHashs_)
            points.push_back(s);
        tree_ = SignatureTree(std::move(points));
        insertionCount_ = 0;
    });
}

std::optional<SignatureTree> ImageSimilarityHelperWithKDTree::currentTree() const {
    return queue_.sync([this] { return tree_; });
}

void ImageSimilarityHelperWithKDTree::add(const ImageSignature& signature, bool insertIntoTree) {
    queue_.async(Platform::DispatchWorkItemFlags::barrier, [this, signature, insertIntoTree] {
        imageHashs_[signature.uuid] = signature;
        if (!insertIntoTree)
            unsafeRebuild();
        else if (tree_) {
            ++insertionCount_;
            tree_ = tree_->inserting(signature);
        }
    });
}

void ImageSimilarityHelperWithKDTree::add(const std::vector<ImageSignature>& list) {
    queue_.async(Platform::DispatchWorkItemFlags::barrier, [this, list] {
        unsafeRebuild();
        for (const auto& s : list)
            imageHashs_[s.uuid] = s;
    });
}

std::optional<ImageSignature>
ImageSimilarityHelperWithKDTree::signature(const QuilloHashes& from, std::optional<std::int64_t> imageId,
                                           std::optional<std::int64_t> sourceId) const {
    if (!imageId)
        return std::nullopt;
    std::optional<std::int64_t> hash = type_ == 1   ? from.aHash
                                       : type_ == 2 ? from.dHash
                                       : type_ == 4 ? from.pHash
                                                    : std::nullopt;
    if (!hash)
        return std::nullopt;
    return ImageSignature{*imageId, *hash, Platform::UUID().uuidString(), sourceId};
}

void ImageSimilarityHelperWithKDTree::add(std::int64_t imageId, std::int64_t hash, const std::string& uuid,
                                          std::optional<std::int64_t> sourceId) {
    add(ImageSignature{imageId, hash, uuid, sourceId}, true);
}

void ImageSimilarityHelperWithKDTree::add(const CGImage& image, std::int64_t imageId, const std::string& uuid,
                                          std::optional<std::int64_t> sourceId) {
    auto png = image.pngAsData();
    if (!png)
        return;
    auto hash = PerceptualHashProvider::hash(*png, type_);
    if (!hash)
        return;
    add(imageId, *hash, uuid, sourceId);
}

void ImageSimilarityHelperWithKDTree::removeAll() {
    queue_.async(Platform::DispatchWorkItemFlags::barrier, [this] {
        imageHashs_.clear();
        unsafeRebuild();
    });
}

void ImageSimilarityHelperWithKDTree::rebuild() {
    queue_.async(Platform::DispatchWorkItemFlags::barrier, [this] { unsafeRebuild(); });
}

std::size_t ImageSimilarityHelperWithKDTree::remove(std::int64_t sourceId) {
    return removeAll([sourceId](const ImageSignature& s) { return s.sourceId && *s.sourceId == sourceId; });
}

std::size_t
ImageSimilarityHelperWithKDTree::removeAll(const std::function<bool(const ImageSignature&)>& where) {
    return queue_.sync(Platform::DispatchWorkItemFlags::barrier, [&] {
        std::size_t before = imageHashs_.size();
        std::map<std::string, ImageSignature> kept;
        for (const auto& [key, s] : imageHashs_)
            if (!where(s))
                kept.emplace(key, s);
        imageHashs_ = std::move(kept);
        unsafeRebuild();
        return before - imageHashs_.size();
    });
}

std::size_t ImageSimilarityHelperWithKDTree::count() const {
    return queue_.sync([this] { return imageHashs_.size(); });
}

std::optional<ImageSignature> ImageSimilarityHelperWithKDTree::signature(const std::string& forUuid) const {
    return queue_.sync([&]() -> std::optional<ImageSignature> {
        auto it = imageHashs_.find(forUuid);
        if (it == imageHashs_.end())
            return std::nullopt;
        return it->second;
    });
}

std::int64_t ImageSimilarityHelperWithKDTree::insertionCount() const {
    return queue_.sync([this] { return insertionCount_; });
}

std::optional<std::vector<ImageSignature>>
ImageSimilarityHelperWithKDTree::nearestK(std::size_t number, const std::optional<ImageSignature>& to,
                                          const std::function<bool(const ImageSignature&)>& where) {
    if (!to)
        return std::nullopt;
    lazyBuild("nearestK(number:to:where:)");
    auto tree = currentTree();
    if (!tree)
        return std::nullopt;
    return queue_.sync([&] { return tree->nearestK(number, *to, where); });
}

std::optional<std::vector<ImageSignature>>
ImageSimilarityHelperWithKDTree::nearestK(std::size_t number, const std::optional<ImageSignature>& to,
                                          double radius) {
    if (!to)
        return std::nullopt;
    auto hash = to->hash;
    return nearestK(number, to, [hash, radius](const ImageSignature& s) {
        return radius > double(PerceptualHashProvider::distance(hash, s.hash));
    });
}

std::optional<std::vector<ImageSignature>>
ImageSimilarityHelperWithKDTree::allPoints(double within, const std::optional<ImageSignature>& of) {
    if (!of)
        return std::nullopt;
    lazyBuild("allPoints(within:of:)");
    auto tree = currentTree();
    if (!tree)
        return std::nullopt;
    return tree->within(within, *of);
}

std::optional<std::vector<ImageSignature>>
ImageSimilarityHelperWithKDTree::exactMatches(const ImageSignature& of) {
    return allPoints(0, of);
}

std::optional<std::vector<ImageSignature>>
ImageSimilarityHelperWithKDTree::similar(const std::optional<ImageSignature>& to, std::size_t number,
                                         int maxDistance) {
    return nearestK(number, to, double(maxDistance));
}

std::string ImageSimilarityHelperWithKDTree::description() const {
    auto signatures = queue_.sync([this] {
        std::vector<ImageSignature> all;
        for (const auto& [key, s] : imageHashs_)
            all.push_back(s);
        return all;
    });
    std::sort(signatures.begin(), signatures.end(),
              [](const auto& a, const auto& b) { return a.uuid > b.uuid; });
    std::string text = "Similarity helper for hash: " + std::to_string(type_);
    for (const auto& s : signatures) {
        text += '\n';
        text += s.description();
    }
    return text;
}

} // namespace Core

#include "Core/ImageHashing/ImageSimilarityHelper.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <type_traits>

#include <nanoflann.hpp>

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

// MARK: k-d tree

namespace {

// Every coordinate of a signature is its hash; the tree sees at most this many.
constexpr int kMaxDimensions = 8;

int treeDimensions() {
    return std::clamp(ImageSignature::dimensions.load(), 1, kMaxDimensions);
}

// What a search hands the tree: the coordinates, then the exact hash, which a
// double cannot hold in full. The tree reads only the coordinates.
struct QueryPoint {
    double coordinates[kMaxDimensions];
    std::int64_t hash;
};
static_assert(std::is_standard_layout_v<QueryPoint>);

QueryPoint queryPoint(const ImageSignature& s) {
    QueryPoint q{};
    std::fill(std::begin(q.coordinates), std::end(q.coordinates), s.coordinate(0));
    q.hash = s.hash;
    return q;
}

struct SignatureDataset {
    std::vector<ImageSignature> points;
    // The points' hashes side by side, for the distance's tight loop.
    std::vector<std::int64_t> hashes;
    std::size_t kdtree_get_point_count() const { return points.size(); }
    double kdtree_get_pt(std::size_t index, std::size_t dimension) const {
        return points[index].coordinate(int(dimension));
    }
    template <class Box> bool kdtree_get_bbox(Box&) const { return false; }
};

// Ranks points by Hamming distance; prunes by the gap between coordinates.
struct HammingMetric {
    using ElementType = double;
    using DistanceType = double;
    const SignatureDataset& data;
    explicit HammingMetric(const SignatureDataset& d) : data(d) {}
    DistanceType evalMetric(const double* query, std::size_t index, std::size_t) const {
        // Every search passes a QueryPoint, whose first member `query` points to.
        auto hash = reinterpret_cast<const QueryPoint*>(query)->hash;
        return double(std::popcount(std::uint64_t(hash) ^ std::uint64_t(data.hashes[index])));
    }
    template <class U, class V> DistanceType accum_dist(const U a, const V b, std::size_t) const {
        return (double(a) - double(b)) * (double(a) - double(b));
    }
};

using Tree = nanoflann::KDTreeSingleIndexDynamicAdaptor<HammingMetric, SignatureDataset, -1, std::uint32_t>;

// The k best points that `accepts(distance, index)` lets in, as the tree offers them.
template <class Accepts> class FilteredNearest {
public:
    using DistanceType = double;
    using IndexType = std::uint32_t;
    FilteredNearest(std::size_t k, Accepts accepts) : k_(k), accepts_(std::move(accepts)) {}
    bool full() const { return found_.size() == k_; }
    double worstDist() const { return full() ? found_.back().first : std::numeric_limits<double>::max(); }
    bool addPoint(double distance, std::uint32_t index) {
        if (k_ == 0 || !accepts_(distance, index))
            return true;
        std::pair<double, std::uint32_t> entry{distance, index};
        found_.insert(std::upper_bound(found_.begin(), found_.end(), entry), entry);
        if (found_.size() > k_)
            found_.pop_back();
        return true;
    }
    const std::vector<std::pair<double, std::uint32_t>>& found() const { return found_; }

private:
    std::size_t k_;
    Accepts accepts_;
    std::vector<std::pair<double, std::uint32_t>> found_;
};

// Every point at a squared distance of at most r².
class WithinRadius {
public:
    using DistanceType = double;
    using IndexType = std::uint32_t;
    explicit WithinRadius(double radius)
        : bound_(std::nextafter(radius * radius, std::numeric_limits<double>::max())) {}
    bool full() const { return true; }
    double worstDist() const { return bound_; }
    bool addPoint(double, std::uint32_t index) {
        found_.push_back(index);
        return true;
    }
    std::vector<std::uint32_t>& found() { return found_; }

private:
    double bound_;
    std::vector<std::uint32_t> found_;
};

} // namespace

struct SignatureTree::Index {
    SignatureDataset dataset;
    std::unique_ptr<Tree> tree;
};

SignatureTree::SignatureTree(std::vector<ImageSignature> points) : index_(std::make_unique<Index>()) {
    // In coordinate order the leaves' points lie side by side in memory, which
    // keeps a search that visits many of them out of cache misses.
    std::stable_sort(points.begin(), points.end(), [](const ImageSignature& a, const ImageSignature& b) {
        return a.coordinate(0) < b.coordinate(0);
    });
    index_->dataset.hashes.reserve(points.size());
    for (const auto& p : points)
        index_->dataset.hashes.push_back(p.hash);
    index_->dataset.points = std::move(points);
    index_->tree = std::make_unique<Tree>(treeDimensions(), index_->dataset,
                                          nanoflann::KDTreeSingleIndexAdaptorParams(16));
}

SignatureTree::~SignatureTree() = default;

void SignatureTree::insert(const ImageSignature& point) {
    auto& points = index_->dataset.points;
    points.push_back(point);
    index_->dataset.hashes.push_back(point.hash);
    auto at = std::uint32_t(points.size() - 1);
    index_->tree->addPoints(at, at);
}

std::size_t SignatureTree::count() const {
    return index_->dataset.points.size();
}

template <class Accepts>
static std::vector<ImageSignature> nearestIn(const SignatureTree::Index& index, std::size_t k,
                                             const ImageSignature& to, Accepts accepts) {
    FilteredNearest<Accepts> result(k, std::move(accepts));
    auto query = queryPoint(to);
    index.tree->findNeighbors(result, query.coordinates, nanoflann::SearchParams());
    std::vector<ImageSignature> out;
    for (const auto& [distance, at] : result.found())
        out.push_back(index.dataset.points[at]);
    return out;
}

std::vector<ImageSignature>
SignatureTree::nearestK(std::size_t k, const ImageSignature& to,
                        const std::function<bool(const ImageSignature&)>& where) const {
    const auto& points = index_->dataset.points;
    return nearestIn(*index_, k, to, [&](double, std::uint32_t at) { return !where || where(points[at]); });
}

std::vector<ImageSignature> SignatureTree::nearestK(std::size_t k, const ImageSignature& to,
                                                    double radius) const {
    // The distance handed in is the Hamming distance the radius is about.
    return nearestIn(*index_, k, to, [radius](double distance, std::uint32_t) { return radius > distance; });
}

std::vector<ImageSignature> SignatureTree::within(double radius, const ImageSignature& of) const {
    WithinRadius result(radius);
    auto query = queryPoint(of);
    index_->tree->findNeighbors(result, query.coordinates, nanoflann::SearchParams());
    std::sort(result.found().begin(), result.found().end());
    std::vector<ImageSignature> out;
    for (auto index : result.found())
        out.push_back(index_->dataset.points[index]);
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
    // A search that holds the old tree keeps it alive until it ends.
    tree_.reset();
    insertionCount_ = 0;
}

void ImageSimilarityHelperWithKDTree::lazyBuild(const char* /*function*/) {
    bool absent = queue_.sync([this] { return !tree_; });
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
        tree_ = std::make_shared<SignatureTree>(std::move(points));
        insertionCount_ = 0;
    });
}

std::shared_ptr<const SignatureTree> ImageSimilarityHelperWithKDTree::currentTree() const {
    return queue_.sync([this] { return std::shared_ptr<const SignatureTree>(tree_); });
}

void ImageSimilarityHelperWithKDTree::add(const ImageSignature& signature, bool insertIntoTree) {
    queue_.async(Platform::DispatchWorkItemFlags::barrier, [this, signature, insertIntoTree] {
        imageHashs_[signature.uuid] = signature;
        if (!insertIntoTree)
            unsafeRebuild();
        else if (tree_) {
            ++insertionCount_;
            tree_->insert(signature);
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
    lazyBuild("nearestK(number:to:radius:)");
    auto tree = currentTree();
    if (!tree)
        return std::nullopt;
    return queue_.sync([&] { return tree->nearestK(number, *to, radius); });
}

std::optional<std::vector<ImageSignature>>
ImageSimilarityHelperWithKDTree::allPoints(double within, const std::optional<ImageSignature>& of) {
    if (!of)
        return std::nullopt;
    lazyBuild("allPoints(within:of:)");
    auto tree = currentTree();
    if (!tree)
        return std::nullopt;
    // On the queue, so that no insertion grows the tree meanwhile.
    return queue_.sync([&] { return tree->within(within, *of); });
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

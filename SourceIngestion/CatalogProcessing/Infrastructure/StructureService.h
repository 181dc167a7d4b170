/*
 * Declares the conversion of catalog content into records, as an interface and one final
 * implementation of it without fields. The overloads form two groups. Calls that take just a
 * reader cover the whole catalog; calls that also take a version receive a
 * SourceStructuresAggregate, so that aggregate has to exist before single versions are handled.
 */
#pragma once

// The structures of a catalog as ingestion stores them: nodes of its albums,
// projects and folders, its keywords without the application's face-name
// keywords, its faces, and those of single versions. Stateless.

#include <vector>

#include "CatalogKit/Catalogs/CatalogEntities.h"
#include "Persistence/Models/App/Faces/Face.h"
#include "Persistence/Models/App/Faces/Keyword.h"
#include "Persistence/Models/App/Node/Node.h"
#include "Persistence/Models/App/Representation/RepresentationLinks.h"
#include "SourceIngestion/CatalogProcessing/SourceStructuresAggregate.h"

namespace SourceIngestion {

class CatalogReader;

class StructureService {
public:
    virtual ~StructureService() = default;
    virtual std::vector<Persistence::Node> nodes(CatalogReader& from) = 0;
    // The structures are passed as const, so this call can look nodes up in them but cannot add
    // any; what it finds is given back as the result.
    virtual std::vector<Persistence::Node> nodes(const CatalogKit::MasterMediaDefinition& master,
                                                 const CatalogKit::VersionMediaDefinition& forVersion,
                                                 CatalogReader& from, const SourceStructuresAggregate& structures) = 0;
    virtual std::vector<Persistence::Keyword> keywords(CatalogReader& from) = 0;
    virtual std::vector<Persistence::Keyword> keywords(const CatalogKit::VersionMediaDefinition& forVersion,
                                                       CatalogReader& from,
                                                       const SourceStructuresAggregate& structures) = 0;
    virtual std::vector<Persistence::Face> faces(CatalogReader& from) = 0;
    // Returns RepresentationFace records, not the Face records of the catalog-wide call: these
    // belong to one version of the given master.
    virtual std::vector<Persistence::RepresentationFace>
    representationFaces(const CatalogKit::MasterMediaDefinition& forMaster,
                        const CatalogKit::VersionMediaDefinition& version, CatalogReader& from,
                        const SourceStructuresAggregate& structures) = 0;
};

// Without fields there is nothing to set up and nothing carried over from one call to the next, so
// a single instance can serve several catalogs.
class CatalogKitStructureService final : public StructureService {
public:
    std::vector<Persistence::Node> nodes(CatalogReader& from) override;
    std::vector<Persistence::Node> nodes(const CatalogKit::MasterMediaDefinition& master,
                                         const CatalogKit::VersionMediaDefinition& forVersion, CatalogReader& from,
                                         const SourceStructuresAggregate& structures) override;
    std::vector<Persistence::Keyword> keywords(CatalogReader& from) override;
    std::vector<Persistence::Keyword> keywords(const CatalogKit::VersionMediaDefinition& forVersion, CatalogReader& from,
                                               const SourceStructuresAggregate& structures) override;
    // Has no per-version overload, because the faces of a version come from representationFaces as
    // another record type.
    std::vector<Persistence::Face> faces(CatalogReader& from) override;
    std::vector<Persistence::RepresentationFace>
    representationFaces(const CatalogKit::MasterMediaDefinition& forMaster,
                        const CatalogKit::VersionMediaDefinition& version, CatalogReader& from,
                        const SourceStructuresAggregate& structures) override;
};

// The node of one structure definition, without ids; `knownParent` tells
// whether its parent was delivered.
Persistence::Node structureNode(const CatalogKit::Organizable& definition, bool knownParent);

} // namespace SourceIngestion

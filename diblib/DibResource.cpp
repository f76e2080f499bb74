// DibResource: the image library's road to the resource loader.
#include "diblib/DibResource.h"

#include "files/CResourceLoader.h"

namespace DibResource {

bool Load(const char* path, void** buffer, size_t* size) { return CResourceLoader::Load(path, buffer, size); }

} // namespace DibResource

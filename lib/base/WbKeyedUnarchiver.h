#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/WbCollections.h"
#include "base/WbObject.h"
#include "base/WbString.h"

// Reads keyed archives stored as a JSON document whose top level is an
// object. JSON values decode to platform objects; an object with a "$class"
// member decodes through the decoder registered for that class, an object
// without one to a WbDictionary in file order.
class WB_EXPORT WbKeyedUnarchiver : public WbObject {
 public:
  // Members of the archived object (without "$class") and where it stands in
  // the archive, for error reasons. Raises WbInvalidArchiveOperationException
  // for content of the wrong shape.
  using ClassDecoder = std::function<WbRef(const WbDictionary& members, const WbString& where)>;
  static void setClassDecoder(const WbString& className, ClassDecoder decoder);

  static constexpr int kMaximumDepth = 256;

  // Nothing when the data is not such a JSON document (or nests deeper than
  // kMaximumDepth).
  static std::unique_ptr<WbKeyedUnarchiver> initForReadingWithData(const WbData& data);
  ~WbKeyedUnarchiver() override;

  // Nothing for a missing key; raises WbInvalidArchiveOperationException for
  // content of the wrong shape.
  WbRef decodeObjectForKey(const WbString& key);
  void finishDecoding();
  // The archive's top-level keys in file order.
  std::vector<WbString> allKeys() const;
  // How reasons name the member key of the value at where (where empty: the
  // archive itself), e.g. clients["abc"]; a class decoder names its own
  // members as where.member.
  static WbString pathForKey(const WbString& where, const WbString& key);
  WbString className() const override;

  struct Document;

 private:
  explicit WbKeyedUnarchiver(std::unique_ptr<Document> document);
  std::unique_ptr<Document> document_;
  bool finished_ = false;
};

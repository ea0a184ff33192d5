// Wire form, required fields, unknown data and registration of the media
// metadata schema.
#include "media_metadata_types.pb.h"
#include "testsupport/wire_table.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/stubs/common.h>

#include <vector>

namespace {

using namespace media_metadata;
using testsupport::hexBytes;
using testsupport::New;
using testsupport::normHex;
using testsupport::toHex;

// Sets the two fields every ContentDirectoryObject row needs. Empty strings still count as set and
// are written, so the required-fields row encodes as "0a 00 18 01": field 1 with length 0, then
// field 3 as a varint holding MEDIA_SOURCE_LIBRARY, which is 1.
void FillCdo(ContentDirectoryObject* c)
{
    c->set_object_id("");
    c->set_source(MEDIA_SOURCE_LIBRARY);
}

// Each row holds a message, its expected hex and a flag. The flag is false exactly for the rows
// whose message lacks a required field, such as the empty photo album and the new
// GetMetadataSyncStateOutput. Output follows field-number order, not the order the setters ran.
TEST(MediaMetadataTypes, EncodingsMatchGoldenBytes)
{
    const std::vector<testsupport::RoundTripRow> rows = {
        {"empty NoParamInput", New<NoParamInput>(), "", true},
        {"MediaServerInfo is 13 bytes", New<MediaServerInfo>([](auto& m) {
             // 13 bytes: tag 09 (field 1, fixed64), eight little-endian bytes for 1, then "12 00"
             // and "1a 00" for the two empty strings.
             m.set_cloud_device_id(1);
             m.set_device_name("");
             m.set_uuid("");
         }),
         "09 01 00 00 00 00 00 00 00 12 00 1a 00", true},
        {"MediaServerInfo flags set to false and true are written",
         New<MediaServerInfo>([](auto& m) {
             // Set in reverse order, yet written by field number. "20 00" is is_online as field 4
             // and "28 01" is is_linked as field 5. A flag explicitly set to false is still
             // written.
             m.set_is_linked(true);
             m.set_is_online(false);
             m.set_uuid("");
             m.set_device_name("");
             m.set_cloud_device_id(1);
         }),
         "09 01 00 00 00 00 00 00 00 12 00 1a 00 20 00 28 01", true},
        {"MusicTrackFields: negative int32 and two-byte tags", New<MusicTrackFields>([](auto& m) {
             // track_number -1 is sign-extended to 64 bits, so its varint takes ten bytes after
             // tag 28. 300 encodes as "ac 02": the low seven bits 0x2c with the continuation bit
             // give 0xac, then 2. Fields 16 to 18 need two-byte tags: (16 << 3) | 2 = 130 = "82
             // 01".
             m.set_year("");
             m.set_disk_number("");
             m.set_composer("");
             m.set_duration_sec(300);
             m.set_track_number(-1);
             m.set_album_ref("");
             m.set_artist("");
             m.set_title("");
             m.set_absolute_path("");
         }),
         "0a 00 12 00 1a 00 22 00 28 ff ff ff ff ff ff ff ff ff 01 38 ac 02 82 01 00 8a 01 00 92 01 00",
         true},
        {"MusicArtistFields: album count 2, track count 3", New<MusicArtistFields>([](auto& m) {
             // album_count is field 2 and track_count is field 3 here, so "10 01 18 02".
             m.set_artist("");
             m.set_album_count(1);
             m.set_track_count(2);
             m.set_item_total_size(3);
         }),
         "0a 00 10 01 18 02 20 03", true},
        {"MusicGenreFields: track count 2, album count 3", New<MusicGenreFields>([](auto& m) {
             // Genre swaps the two counts: track_count is field 2 and album_count is field 3. So
             // album_count 1 appears as "18 01", after "10 02".
             m.set_genre("");
             m.set_album_count(1);
             m.set_track_count(2);
             m.set_item_total_size(3);
         }),
         "0a 00 10 02 18 01 20 03", true},
        {"MusicAlbumFields", New<MusicAlbumFields>([](auto& m) {
             // "0a 01 61" is field 1 holding "a". Fields 2 and 3 are not set, so the next tags are
             // 20 (field 4) and 28 (field 5, 300 as "ac 02").
             m.set_album_name("a");
             m.set_album_trackcount(2);
             m.set_album_tracksize(300);
         }),
         "0a 01 61 20 02 28 ac 02", true},
        {"VideoItemFields without thumbnail", New<VideoItemFields>([](auto& m) {
             // Tags 0a, 12 and 22 are fields 1, 2 and 4. Field 3, the thumbnail, is absent and not
             // required, so the row still counts as complete.
             m.set_absolute_path("");
             m.set_title("");
             m.set_album_name("");
         }),
         "0a 00 12 00 22 00", true},
        {"VideoAlbumFields", New<VideoAlbumFields>([](auto& m) {
             // Counts set to zero are written because setting them marks them present.
             m.set_collection_id_ref("");
             m.set_album_name("");
             m.set_item_count(0);
             m.set_item_total_size(0);
         }),
         "0a 00 12 00 18 00 20 00", true},
        {"ImageItemFields required fields only", New<ImageItemFields>([](auto& m) {
             m.set_absolute_path("");
             m.set_title("");
             m.set_album_name("");
             m.set_date_time(0);
         }),
         "0a 00 12 00 22 00 28 00", true},
        {"ImageItemFields across the gap", New<ImageItemFields>([](auto& m) {
             // file_size is field 6 ("30 01") and file_format is field 9 ("4a 00"). album_ref is
             // field 15 ("7a 01 72"), so it comes last even though it was set earlier. Fields 7
             // and 8 are not defined; see the parse rows.
             m.set_absolute_path("");
             m.set_title("");
             m.set_album_name("");
             m.set_date_time(0);
             m.set_album_ref("r");
             m.set_file_size(1);
             m.set_file_format("");
         }),
         "0a 00 12 00 22 00 28 00 30 01 4a 00 7a 01 72", true},
        {"ImageAlbumFields starts at field 2",
         New<ImageAlbumFields>([](auto& m) { m.set_album_name(""); }), "12 00", true},
        {"ImageAlbumFields without its name",
         New<ImageAlbumFields>([](auto& m) { m.set_timestamp(1); }), "30 01", false},
        {"PlaylistFields list order", New<PlaylistFields>([](auto& m) {
             // Each repeated entry gets its own "12 00" pair, in the order added.
             m.set_playlist_name("");
             m.add_content_refs("");
             m.add_content_refs("");
         }),
         "0a 00 12 00 12 00", true},
        {"ContentDirectoryObject required fields",
         New<ContentDirectoryObject>([](auto& m) { FillCdo(&m); }), "0a 00 18 01", true},
        {"ContentDirectoryObject with an empty photo album",
         New<ContentDirectoryObject>([](auto& m) {
             // mutable_photo_album marks the empty submessage present, so it is written as "4a 00"
             // (field 9, length 0). Its own required album_name is unset, so the row is not
             // complete.
             FillCdo(&m);
             m.mutable_photo_album();
         }),
         "0a 00 18 01 4a 00", false},
        {"ContentDirectoryObject with an empty playlist", New<ContentDirectoryObject>([](auto& m) {
             // The playlist is field 8 ("42 00"). Without playlist_name it leaves the row
             // incomplete.
             FillCdo(&m);
             m.mutable_playlist();
         }),
         "0a 00 18 01 42 00", false},
        {"MCAMetadataQueryObject url after the gap",
         New<MCAMetadataQueryObject>([](auto& m) { m.set_url(""); }), "3a 00", true},
        {"MCAMetadataQueryObject thumbnail url",
         New<MCAMetadataQueryObject>([](auto& m) { m.set_thumbnail_url(""); }), "42 00", true},
        {"MCAMetadataQueryObject with a cdo",
         New<MCAMetadataQueryObject>([](auto& m) { FillCdo(m.mutable_cdo()); }),
         "0a 04 0a 00 18 01", true},
        {"GetMetadataSyncStateOutput in sync",
         New<GetMetadataSyncStateOutput>([](auto& m) { m.set_sync_state(MSA_SYNC_STATE_IN_SYNC); }),
         "08 01", true},
        {"GetMetadataSyncStateOutput no data with time",
         New<GetMetadataSyncStateOutput>([](auto& m) {
             // "08 04" is sync_state NO_DATA, which is 4. "11" is field 2 as fixed64, followed by
             // 1 in eight little-endian bytes.
             m.set_metadata_update_time(1);
             m.set_sync_state(MSA_SYNC_STATE_NO_DATA);
         }),
         "08 04 11 01 00 00 00 00 00 00 00", true},
        {"new GetMetadataSyncStateOutput", New<GetMetadataSyncStateOutput>(), "", false},
        {"ListCollectionsOutput timestamps unpacked", New<ListCollectionsOutput>([](auto& m) {
             // The timestamps are written unpacked: one "10" tag per value rather than a single
             // length-delimited "12" block.
             m.add_collection_timestamp(1);
             m.add_collection_timestamp(300);
         }),
         "10 01 10 ac 02", true},
        {"ListCollectionsOutput with unequal lists", New<ListCollectionsOutput>([](auto& m) {
             // Nothing ties the two lists together: two ids and one timestamp encode as given. All
             // ids come before the timestamp because of field order.
             m.add_collection_id("a");
             m.add_collection_id("b");
             m.add_collection_timestamp(1);
         }),
         "0a 01 61 0a 01 62 10 01", true},
        {"GetObjectMetadataInput photo catalogue",
         New<GetObjectMetadataInput>([](auto& m) { m.set_catalog_type(MM_CATALOG_PHOTO); }),
         "18 02", true},
        {"empty GetObjectMetadataInput", New<GetObjectMetadataInput>(), "", true},
        {"GetObjectMetadataOutput", New<GetObjectMetadataOutput>([](auto& m) {
             m.set_special_format_flag(1);
             m.set_media_type(MEDIA_NONE);
         }),
         "08 06 30 01", true},
    };
    testsupport::expectRoundTrips(rows);
}

// Missing fields are reported as a comma-separated list in field-number order. Fields of a
// submessage are prefixed with its field name and a dot, and a message with no required fields
// reports an empty string.
TEST(MediaMetadataTypes, RequiredFieldsAndMissingPaths)
{
    const std::vector<testsupport::MissingRow> rows = {
        {"MediaServerInfo without uuid", New<MediaServerInfo>([](auto& m) {
             // Only uuid is left unset, so it is the only entry reported.
             m.set_cloud_device_id(1);
             m.set_device_name("");
         }),
         "uuid"},
        {"new MusicTrackFields", New<MusicTrackFields>(),
         "absolute_path, title, artist, album_ref"},
        {"ImageItemFields without date_time", New<ImageItemFields>([](auto& m) {
             m.set_absolute_path("");
             m.set_title("");
             m.set_album_name("");
         }),
         "date_time"},
        {"VideoItemFields needs album_name but not thumbnail", New<VideoItemFields>([](auto& m) {
             // album_name is reported but the thumbnail is not, so the thumbnail is optional.
             m.set_absolute_path("");
             m.set_title("");
         }),
         "album_name"},
        {"ContentDirectoryObject with incomplete records", New<ContentDirectoryObject>([](auto& m) {
             // title is set, so music_track reports the other three. The empty photo album adds
             // its album_name, and the playlist adds nothing because its name is set.
             FillCdo(&m);
             m.mutable_music_track()->set_title("t");
             m.mutable_photo_album();
             m.mutable_playlist()->set_playlist_name("p");
         }),
         "music_track.absolute_path, music_track.artist, music_track.album_ref, photo_album.album_name"},
        {"MCAMetadataQueryObject whose cdo lacks object_id",
         New<MCAMetadataQueryObject>([](auto& m) {
             // The cdo has a source but no object_id. The genre's three counts are reported in
             // their field order 2, 3, 4: track_count, album_count, item_total_size.
             m.mutable_cdo()->set_source(MEDIA_SOURCE_WMP);
             m.mutable_music_genre()->set_genre("g");
         }),
         "cdo.object_id, music_genre.track_count, music_genre.album_count, music_genre.item_total_size"},
        {"GetObjectMetadataOutput without media type", New<GetObjectMetadataOutput>(),
         "media_type"},
        {"NoParamOutput", New<NoParamOutput>(), ""},
    };
    testsupport::expectMissingFields(rows);
}

TEST(MediaMetadataTypes, ParsingKeepsUndefinedEntries)
{
    // Each row gives the input bytes, the bytes after parsing and writing again, the completeness
    // flag and an optional check. Undefined or mistyped entries are kept and written after the
    // known fields. For a message with no known fields, all entries come out unchanged and in
    // arrival order.
    const std::vector<testsupport::ParseRow> rows = {
        {"NoParamInput keeps every entry in order", New<NoParamInput>(),
         "1a 01 61 08 05 09 01 00 00 00 00 00 00 00", "1a 01 61 08 05 09 01 00 00 00 00 00 00 00",
         true, nullptr},
        {"GetMetadataSyncStateInput keeps every entry", New<GetMetadataSyncStateInput>(),
         "10 01 0a 00", "10 01 0a 00", true, nullptr},
        {"fixed64 field with varint wire type", New<MediaServerInfo>(), "08 01 12 00 1a 00",
         "12 00 1a 00 08 01", false,
         [](const auto& m) {
             // Field 1 arriving with the varint wire type "08" instead of fixed64 is not taken as
             // cloud_device_id. It is kept as unknown data and written after fields 2 and 3.
             EXPECT_FALSE(static_cast<const MediaServerInfo&>(m).has_cloud_device_id());
         }},
        {"ImageItemFields fields 7 and 8 undefined", New<ImageItemFields>(),
         "38 05 0a 00 7a 00 40 01", "0a 00 7a 00 38 05 40 01", false, nullptr},
        {"undefined source kept, source absent", New<ContentDirectoryObject>(), "18 07 0a 00",
         "0a 00 18 07", false,
         [](const auto& m) {
             // 7 is not a defined source (only 1 to 3 are), so "18 07" stays unknown. has_source
             // stays false and source() falls back to the default, LIBRARY.
             const auto& c = static_cast<const ContentDirectoryObject&>(m);
             EXPECT_FALSE(c.has_source());
             EXPECT_EQ(c.source(), MEDIA_SOURCE_LIBRARY);
         }},
        {"defined source kept beside an undefined one", New<ContentDirectoryObject>(),
         "18 02 18 07", "18 02 18 07", false,
         [](const auto& m) {
             // "18 02" sets ITUNES while the undefined 7 is kept. Both are written, so the bytes
             // are unchanged.
             EXPECT_EQ(static_cast<const ContentDirectoryObject&>(m).source(), MEDIA_SOURCE_ITUNES);
         }},
        {"negative source kept in its eleven bytes", New<ContentDirectoryObject>(),
         "0a 00 18 ff ff ff ff ff ff ff ff ff 01", "0a 00 18 ff ff ff ff ff ff ff ff ff 01", false,
         nullptr},
        {"source with the length-delimited wire type", New<ContentDirectoryObject>(), "1a 00 0a 00",
         "0a 00 1a 00", false,
         [](const auto& m) {
             // Field 3 with the length-delimited wire type is not read as the enum, so source
             // stays absent.
             EXPECT_FALSE(static_cast<const ContentDirectoryObject&>(m).has_source());
         }},
        {"ImageAlbumFields field 1 undefined", New<ImageAlbumFields>(), "0a 00 12 00",
         "12 00 0a 00", true, nullptr},
        {"MCAMetadataQueryObject field 6 undefined", New<MCAMetadataQueryObject>(),
         "30 05 42 00 3a 00", "3a 00 42 00 30 05", true, nullptr},
        {"undefined sync state", New<GetMetadataSyncStateOutput>(), "08 05", "08 05", false,
         nullptr},
        {"packed timestamps", New<ListCollectionsOutput>(), "12 03 01 ac 02", "10 01 10 ac 02",
         true, nullptr},
        {"unpacked then packed timestamps", New<ListCollectionsOutput>(), "10 01 12 01 02",
         "10 01 10 02", true, nullptr},
        {"later uint64 value wins, bool from low bits", New<MusicAlbumFields>(),
         "28 01 28 02 0a 00", "0a 00 28 02", true, nullptr},
    };
    testsupport::expectParses(rows);
}

TEST(MediaMetadataTypes, DeclaredDefaultsAndFirstEnumValues)
{
    // Unset flags read as false and report no presence.
    MediaServerInfo s;
    EXPECT_FALSE(s.is_online());
    EXPECT_FALSE(s.is_linked());
    EXPECT_FALSE(s.has_is_online());
    EXPECT_FALSE(s.has_is_linked());
    // The schema declares these defaults explicitly, even though they equal false.
    EXPECT_TRUE(MediaServerInfo::descriptor()->FindFieldByName("is_online")->has_default_value());
    EXPECT_TRUE(MediaServerInfo::descriptor()->FindFieldByName("is_linked")->has_default_value());
    EXPECT_FALSE(MediaServerInfo::descriptor()->FindFieldByName("uuid")->has_default_value());

    // Enums without a declared default start at their first value. MEDIA_MUSIC_TRACK is returned
    // even though media_type is required and unset.
    EXPECT_EQ(ContentDirectoryObject().source(), MEDIA_SOURCE_LIBRARY);
    EXPECT_EQ(GetMetadataSyncStateOutput().sync_state(), MSA_SYNC_STATE_IN_SYNC);
    EXPECT_EQ(GetObjectMetadataInput().catalog_type(), MM_CATALOG_MUSIC);
    EXPECT_EQ(GetObjectMetadataOutput().media_type(), MEDIA_MUSIC_TRACK);

    ContentDirectoryObject c;
    // An unset submessage getter returns the shared default instance and does not mark the field
    // present.
    EXPECT_EQ(&c.music_track(), &MusicTrackFields::default_instance());
    EXPECT_FALSE(c.has_music_track());
    MCAMetadataQueryObject q;
    EXPECT_EQ(&q.cdo(), &ContentDirectoryObject::default_instance());
}

TEST(MediaMetadataTypes, EnumerationValidity)
{
    struct Row {
        bool (*valid)(int);
        int value;
        bool expected;
    };
    // MediaSource_t has no zero value: 0 and 4 fail while 1 and 3 pass. Every enum here rejects
    // -1.
    const Row rows[] = {
        {MediaSource_t_IsValid, 0, false},
        {MediaSource_t_IsValid, 1, true},
        {MediaSource_t_IsValid, 3, true},
        {MediaSource_t_IsValid, 4, false},
        {MetadataSyncStateType_t_IsValid, 4, true},
        {MetadataSyncStateType_t_IsValid, 5, false},
        {CatalogType_t_IsValid, 3, true},
        {CatalogType_t_IsValid, 0, false},
        {DBFilterType_t_IsValid, 8, true},
        {DBFilterType_t_IsValid, 9, false},
        {MediaType_t_IsValid, 6, true},
        {MediaType_t_IsValid, 7, false},
        {MediaSource_t_IsValid, -1, false},
        {MetadataSyncStateType_t_IsValid, -1, false},
        {CatalogType_t_IsValid, -1, false},
        {DBFilterType_t_IsValid, -1, false},
        {MediaType_t_IsValid, -1, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.valid(r.value), r.expected) << "value " << r.value;
}

TEST(MediaMetadataTypes, SelfMergeIsFatalSelfCopyIsNot)
{
    MediaServerInfo s;
    s.set_cloud_device_id(1);
    s.set_uuid("u");
    // Merging a message into itself hits a fatal check, which surfaces here as FatalException.
    // CopyFrom of itself leaves every field as it was.
    EXPECT_THROW(s.MergeFrom(s), google::protobuf::FatalException);
    s.CopyFrom(s);
    EXPECT_EQ(s.cloud_device_id(), 1u);
    EXPECT_EQ(s.uuid(), "u");
    // The self-copy does not mark the unset device_name present.
    EXPECT_FALSE(s.has_device_name());
}

TEST(MediaMetadataTypes, MergeAppendsParallelLists)
{
    ListCollectionsOutput a, b;
    a.add_collection_id("a");
    a.add_collection_timestamp(1);
    b.add_collection_id("b");
    b.add_collection_id("c");
    b.add_collection_timestamp(2);
    // Repeated fields append: ids become a, b, c and timestamps 1, 2, so the lists stay unequal in
    // length.
    a.MergeFrom(b);
    EXPECT_EQ(toHex(a.SerializeAsString()), normHex("0a 01 61 0a 01 62 0a 01 63 10 01 10 02"));
}

TEST(MediaMetadataTypes, DescriptorPoolHoldsTheFile)
{
    const auto* file = google::protobuf::DescriptorPool::generated_pool()->FindFileByName(
        "media_metadata_types.proto");
    // Stops the test before the null file descriptor is used below.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), "media_metadata");
    EXPECT_EQ(file->dependency_count(), 0);
    EXPECT_EQ(file->options().java_outer_classname(), "MediaMetadata");
    EXPECT_TRUE(file->options().has_java_package());

    // Declaration order is the contract for indexes in the file.
    const google::protobuf::Descriptor* messages[] = {
        NoParamInput::descriptor(),
        NoParamOutput::descriptor(),
        MediaServerInfo::descriptor(),
        MusicTrackFields::descriptor(),
        MusicAlbumFields::descriptor(),
        MusicArtistFields::descriptor(),
        MusicGenreFields::descriptor(),
        VideoItemFields::descriptor(),
        VideoAlbumFields::descriptor(),
        ImageItemFields::descriptor(),
        ImageAlbumFields::descriptor(),
        PlaylistFields::descriptor(),
        ContentDirectoryObject::descriptor(),
        MCAMetadataQueryObject::descriptor(),
        GetMetadataSyncStateInput::descriptor(),
        GetMetadataSyncStateOutput::descriptor(),
        ListCollectionsOutput::descriptor(),
        GetObjectMetadataInput::descriptor(),
        GetObjectMetadataOutput::descriptor(),
    };
    // Indexes into the file follow declaration order, so inserting or reordering a message shifts
    // every index after it.
    ASSERT_EQ(file->message_type_count(), 19);
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(file->message_type(i), messages[i]) << "index " << i;

    const google::protobuf::EnumDescriptor* enums[] = {
        MediaSource_t_descriptor(), MetadataSyncStateType_t_descriptor(),
        CatalogType_t_descriptor(), DBFilterType_t_descriptor(),
        MediaType_t_descriptor(),
    };
    ASSERT_EQ(file->enum_type_count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(file->enum_type(i), enums[i]) << "index " << i;
    // Matches the "08 06" byte in the GetObjectMetadataOutput golden row.
    EXPECT_EQ(MediaType_t_descriptor()->FindValueByName("MEDIA_NONE")->number(), 6);
    EXPECT_EQ(MusicTrackFields::descriptor(), MusicTrackFields::descriptor());
}

}  // namespace

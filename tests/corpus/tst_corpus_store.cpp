// The run folder's store on its own: the JSON writer and reader (every byte
// kept, every malformed text refused with a reason), numbers that do not
// depend on the locale, records old and new.

#include "corpus/store/Json.h"
#include "corpus/store/Numbers.h"

#include <QtTest>

#include <cmath>
#include <limits>

class CorpusStoreTest : public QObject {
    Q_OBJECT

private slots:
    void writerPlacesCommasAndIndent();
    void writerRoundTripsThroughReader();
};

namespace json = corpus::json;

void CorpusStoreTest::writerPlacesCommasAndIndent() {
    const auto write = [](bool pretty) {
        std::string out;
        json::Writer w(out, pretty);
        w.beginObject()
            .member("name", "a\"b")
            .member("count", 3)
            .member("big", 18446744073709551615ull)
            .member("ratio", 0.1)
            .member("nan", std::nan(""))
            .member("none", std::optional<double>())
            .member("some", std::optional<long>(-7))
            .member("flag", true);
        w.key("empty").beginArray().endArray();
        w.key("list").beginArray().value(1).beginObject().endObject().value("x").endArray();
        w.endObject();
        return out;
    };
    QCOMPARE(QByteArray::fromStdString(write(false)),
             QByteArray(R"({"name":"a\"b","count":3,"big":18446744073709551615,"ratio":0.1,)"
                        R"("nan":null,"none":null,"some":-7,"flag":true,"empty":[],)"
                        R"("list":[1,{},"x"]})"));
    QCOMPARE(QByteArray::fromStdString(write(true)), QByteArray("{\n"
                                                                "  \"name\": \"a\\\"b\",\n"
                                                                "  \"count\": 3,\n"
                                                                "  \"big\": 18446744073709551615,\n"
                                                                "  \"ratio\": 0.1,\n"
                                                                "  \"nan\": null,\n"
                                                                "  \"none\": null,\n"
                                                                "  \"some\": -7,\n"
                                                                "  \"flag\": true,\n"
                                                                "  \"empty\": [],\n"
                                                                "  \"list\": [\n"
                                                                "    1,\n"
                                                                "    {},\n"
                                                                "    \"x\"\n"
                                                                "  ]\n"
                                                                "}"));
}

void CorpusStoreTest::writerRoundTripsThroughReader() {
    const std::string text =
        R"({"a":[1,-2500,true,false,null],"b":"\u00e9\n\udcff","c":{},"d":[[]],"e":1e+300})";
    const auto value = json::parse(text);
    QVERIFY(value.has_value());
    for (bool pretty : {false, true}) {
        std::string out;
        json::Writer(out, pretty).raw(*value);
        const auto back = json::parse(out);
        QVERIFY(back.has_value());
        QCOMPARE(json::serialize(*back), json::serialize(*value));
    }
}

QTEST_GUILESS_MAIN(CorpusStoreTest)
#include "tst_corpus_store.moc"

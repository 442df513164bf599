// The schema scripts: both dialects declare the same tables and columns
// (checked by Python over the two files), and every statement text of the
// booking routines names only tables and columns the SQL Server script has.
#include <gtest/gtest.h>

#include "AppDatabaseFixture.h"
#include "app/EmailQueueQueries.h"
#include "platform/DateTime.h"

namespace vrel {
namespace {

// Each script is cut into its CREATE TABLE blocks, and the first word of each line inside a block,
// in upper case, counts as a column name: a line "numord INT," yields NUMORD. The names are
// sorted, so column order and types may differ between the dialects. The parsing relies on one
// column per line and on a closing ");" at the start of its own line.
TEST(SchemaScripts, BothDialectsDeclareTheSameTablesAndColumns) {
    const std::string dir = std::string(VREL_SOURCE_DIR) + "/app/sql";
    // The doubled backslashes reach Python as regex escapes, while the single "\n" at the end of
    // each piece is a real line break that Python needs between its statements.
    const std::string code =
        "import re,sys\n"
        "def tables(path):\n"
        "  text=open(path,encoding='utf-8').read()\n"
        "  out={}\n"
        "  for name,body in re.findall(r'CREATE TABLE (\\w+) \\((.*?)\\n\\);',text,re.S):\n"
        "    out[name.upper()]=sorted(l.split()[0].upper() for l in body.strip().splitlines())\n"
        "  return out\n"
        "a=tables(sys.argv[1]+'/schema-sqlserver.sql'); b=tables(sys.argv[1]+'/schema-oracle.sql')\n"
        "print(len(a), 'same' if a==b else 'differ: '+str(set(a.items())^set(b.items())))\n";
    // With -c, the directory after the code arrives as sys.argv[1]. The code holds quotes,
    // parentheses and line breaks, so it has to be quoted to stay one shell argument.
    const auto r = test::RunCommand("/usr/bin/python3 -c " + test::ShellQuote(code) + " " + test::ShellQuote(dir));
    // The count guards against a pattern that matches nothing, since two empty results would also
    // compare as the same. A table added to both scripts has to raise this number.
    EXPECT_EQ(r.output, "33 same\n");
    // Oracle types only in the Oracle script.
    const std::string oracle = test::ReadFile(dir + "/schema-oracle.sql");
    // The search is case-sensitive and covers the whole text, comments included. The leading space
    // keeps " INT" and " TEXT" from matching inside a longer name, and "VARCHAR(" does not match
    // VARCHAR2( because the 2 comes before the parenthesis.
    for (const char* word : {" INT", "DATETIME", " TEXT", "VARCHAR("})
        EXPECT_EQ(oracle.find(word), std::string::npos) << word;
    EXPECT_EQ(test::ReadFile(dir + "/schema-sqlserver.sql").find("VARCHAR(MAX)"), std::string::npos);
}

class SchemaDatabase : public test::AppDatabase {};

TEST_F(SchemaDatabase, SqlServerScriptBuildsTheDatabaseTheRoutinesNeed) {
    // Complement tables keep FILIAL out; NUMEROPROTOCOLO lives only there; the view reads the letters.
    EXPECT_EQ(Rows("select count(*) from syscolumns where name = 'FILIAL' and id in (select id from sysobjects "
                   "where name like 'COMPLEMENTONF%')"),
              "0\n");
    // The whole result is compared, so a third table with this column fails as well; the ordering
    // keeps the two names in a fixed sequence.
    EXPECT_EQ(Rows("select upper(o.name) from syscolumns c join sysobjects o on o.id = c.id where c.name = "
                   "'NUMEROPROTOCOLO' order by 1"),
              "'COMPLEMENTONFENTRA'\n'COMPLEMENTONFSAIDA'\n");
    EXPECT_EQ(Rows("select xtype from sysobjects where name = 'CARTACORRECAO_R'"), "'V'\n");
    // The rows are chosen to pass each filter of the query below: OID 8 is above 7, EMAIL is 0,
    // RSITUACAO is 35914, and TWNUMORDNFS 10 joins numord 10. The letter goes into the table but
    // is read back through the view.
    Sql("INSERT INTO CARTACORRECAO (OID, EMAIL, RSITUACAO, TWNUMORDNFS, NOME) VALUES (8, 0, 35914, 10, '1');"
        "INSERT INTO nfsaidacad (numord, filial, numnota) VALUES (10, '01', 5);");
    // The correction-letter queue query runs as written.
    TSQLQuery q(connection_);
    q.SetSQL("SELECT NF.NUMNOTA, C.CHAVENFE, C.NOME, C.CODIGO, NF.NUMORD, C.OID, C.PROTOCOLO, C.DATAPROTOCOLO, "
             "C.CORRECAO, 1 AS TIPO FROM CARTACORRECAO_R C, NFSAIDACAD NF WHERE C.OID > 7 AND C.EMAIL = 0    AND "
             "C.RSITUACAO = 35914    AND C.TWNUMORDNFS = NF.NUMORD     AND NF.FILIAL NOT IN(SELECT FILIAL FROM "
             "STATUSFILANFE)");
    q.Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName("NUMNOTA").AsInteger(), 5);
}

TEST_F(SchemaDatabase, TheBuildersReadsRunOnTheScriptsTables) {
    // A "select *" proves only that the table and the columns in its conditions and ordering
    // exist. The last two statements therefore spell out columns by name, so that one absent from
    // the script makes the read fail.
    const char* statements[] = {
        "select * from dadosnotanfe where numord = '10'",
        "select * from dadoslocalnfe where numord = '10'",
        "select * from dadositemnfe where numord = '10' order by nitem",
        "select nlote, qlote, dfab, dval from dadoslotenfe where numord = '10' and ritem = '1'",
        "select * from dadostransportenfe where numord = '10'",
        "select tpag, vPag, tpintegra, cnpj, tband, caut, indpag from dadospagamentonfe where numord = '10'",
        "select ndup, dvenc, vliq from dadoscobrancanfe where numord = '10' order by dvenc",
        "select xcampo, xtexto from dadosobservacao where numord = '10'",
        "select cpf_cnpj from dadosautorizacaoxml where numord = '10'",
        "select c.chavedeacessonfe, r.RefNfe,  r.nECF, nCOO, r.cUF, r.AAMM, r.CNPJ, r.IE, r.Serie, r.nNF, r.ModECF "
        "from referencianfcomplementar r left join complementonfentra c on c.numord = r.numordnfentra where "
        "r.numordnfcomplementar = '10' and r.RefNfe != '' UNION select c.chavedeacessonfe, r.RefNfe,  r.nECF, nCOO, "
        "r.cUF, r.AAMM, r.CNPJ, r.IE, r.Serie, r.nNF, r.ModECF from referencianfcomplementar r left join "
        "complementonfsaida c on c.numord = r.numordnfentra where r.numordnfsaida = '10' and r.RefNfe = 'RefECF'",
        "select vbc, vicms, vFCPUFDest, vbcst, vst, vprod, vfrete, vseg, vdesc, vii, vipi, vpis, vcofins, voutro, vnf, "
        "vicmsdeson, vfcp, vfcpst, vfcpstret, vipidevol, infcpl_xml, infcpl, infadfisco, cnpjd, xnomed, ufembarq "
        "from dadosnotanfe",
        "select CST, CSOSN, orig, cprodanp, pGLP, vbcdif, picmsdif, vicmsop, vicmsdif, pdif, pcredsn, vcredicmssn, "
        "cstipi, cenqipi, vbcipi, cstpis, cstcofins, vbcofins, vbcfcpufdest, vbcimp, vdespadu, viof, vuncom "
        "from dadositemnfe",
    };
    for (const char* sql : statements) {
        TSQLQuery q(connection_);
        q.SetSQL(sql);
        // No row is looked at, only that the statement opens. A failure does not end the loop, so
        // one run reports each statement that breaks.
        EXPECT_NO_THROW(q.Open()) << sql;
    }
}

TEST_F(SchemaDatabase, SeededSampleInvoicesAreFoundByTheQueueRoutines) {
    VREL_REQUIRE_PATH(test::SamplesDir());
    const auto r = test::RunCommand("/usr/bin/python3 " + test::ShellQuote(std::string(VREL_SOURCE_DIR) +
                                                                          "/tools/seed-invoices.py") +
                                    " " + test::ShellQuote(db_.string()) + " " +
                                    test::ShellQuote(test::SamplesDir().string()) + " --carrier --correction");
    // The checks below depend on the seeded rows, so a failed script stops the test here and shows
    // its output.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The pending outbound invoices of the e-mail queue, as the workflow selects them.
    TSQLQuery q(connection_);
    // The condition on RTPOINTEGRACAO belongs to the left join: an invoice without a match stays
    // in the result with a null simpfatu, whereas in the where clause it would be dropped. A null
    // numeroprotocolo fails "<> 0", so invoices without a protocol stay out too.
    q.SetSQL("select d.demi as emissao, d.numord , d.nnf, c.numeroprotocolocancelamento, d.tpnf, d.femail, "
             "tpoint.valor as simpfatu  from dadosnotanfe d        inner join complementonfsaida c on d.numord = "
             "c.numord        inner join nfsaidacad s on c.numord = s.numord        inner join tpo_r tpo on "
             "tpo.HIERARQUIANUMERO = s.tpo        left join TPOINTERFERENCIA tpoint  on tpo.oid = tpoint.rtpo and "
             "RTPOINTEGRACAO = 30413 where d.tpnf = 1 and d.femail in (1,8) and c.numeroprotocolo <> 0");
    q.Open();
    int pending = 0;
    for (; !q.Eof(); q.Next()) {
        ++pending;
        EXPECT_GT(q.FieldByName("emissao").AsDateTime(), EncodeDate(2017, 1, 1));
        EXPECT_TRUE(q.FieldByName("simpfatu").IsNull());
    }
    // This number follows from the sample invoices and the seeding script, so a change to either
    // may have to change it.
    EXPECT_EQ(pending, 5);
    std::string addresses, key, carrier;
    SelectPartyEmails(connection_, 0, log_, "1003", "1", 1, addresses);
    EXPECT_EQ(addresses, "nfe@supermerca.com.br");
    SelectAccessKey(connection_, 0, log_, "1003", "S", "1", key);
    EXPECT_EQ(key.size(), 44u);
    // The expected address contains the numord 1000, so a carrier taken from another invoice would
    // show up as a mismatch.
    SelectCarrierEmails(connection_, 0, log_, "1000", "1", carrier);
    EXPECT_EQ(carrier, "transportadora1000@example.invalid");
    // The three lookups share this log, so one check at the end covers them together.
    EXPECT_EQ(Log(), "");
}

}  // namespace
}  // namespace vrel
